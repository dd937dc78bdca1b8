// A paid purchase ends credited to its own order exactly once, and the game hears of it at most
// once, whatever the store redelivers, however often the process dies and whichever payment the
// game starts in between. The payment flow is the engine's delegate here, as in the app; the
// server is scripted by each test, and the store sandbox is real.
#include <gtest/gtest.h>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/notification_center.h"
#include "sdk/account/account_store.h"
#include "sdk/pay/pay_manager.h"
#include "sdk/resources/record_mapping.h"
#include "tests/unit/sdk/pay/pay_test_support.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

using namespace sdk;
using namespace pay_testing;
using platform::Error;
using platform::store::PaymentQueue;
using platform::store::PurchaseBehaviour;
using platform::store::StoreControl;
using Outcome = PurchaseBehaviour::Outcome;

namespace {

class PurchaseOnceTest : public widget_testing::WidgetTest {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.store.set("receiptSecret", "test-store-secret");
    return p;
  }
  void SetUp() override {
    WidgetTest::SetUp();
    game = std::make_shared<RecordingDelegate>();
    auto account = std::make_shared<AccountInfo>();
    account->userId = "u-1";
    account->name = "player";
    account->token = "tok";
    AccountStore::setCurrent(account);
    SdkConfig::shared().setLoginState(LoginState::LoggedIn);
  }

  // The flow after a login: a new server connection, and the engine attached and started.
  void startFlow() {
    manager = PayManager::shared();
    manager->setServer(server = std::make_shared<FakePayServer>());
    manager->setDelegate(game);
    manager->attachEngine();
  }
  // The process is killed and started again: what was in memory and in flight is gone; the
  // device, the store's files and what the game was told stay.
  void newProcess() {
    IapManager::resetForTesting();
    PaymentQueue::resetForTesting();
    PayManager::resetForTesting();
    startFlow();
  }

  static const StringTable& strings() { return *SdkConfig::shared().stringTable(); }
  static std::string payload(const std::string& orderId) {
    return Value(Dict{{str(strings().keyPayloadPrice), "0.99"},
                      {str(strings().keyPayloadOrderId), orderId},
                      {str(strings().keyPayloadUserId), "u-1"},
                      {str(strings().keyPayloadCurrency), "USD"}})
        .toJson(true);
  }
  static Dict orderAnswer(const std::string& orderId) {
    auto channel = std::make_shared<PayChannel>();
    channel->channelType = str(strings().iapChannelMarker);
    OrderResult r;
    r.serverOrderId = orderId;
    r.currency = "USD";
    r.channels.value = Value(List{Value(mapping::toDictionary(*channel))});
    return Dict{{str(strings().keyAnswerData), Value(mapping::toDictionary(r))}};
  }
  static Dict stateAnswer(std::int64_t state) {
    return Dict{{str(strings().keyAnswerData), Dict{{str(strings().keyOrderState), state}}}};
  }
  static Error networkError() { return Error{"NetworkCore", -1001, "timed out", {}}; }
  static Error refusal(const std::string& why) {
    return Error{"SdkServer", strings().serverRefusalCode, why, {}};
  }

  // The game pays; the server creates `orderId`, and the store gets the payment.
  void pay(const std::string& orderId, const std::string& product = kProduct) {
    PayRequest r;
    r.gameOrderId = "G-" + orderId;
    r.productId = product;
    r.amount = "0.99";
    r.productDesc = "gems";
    r.zoneId = "z1";
    manager->pay(r, false);
    server->succeed("order", orderAnswer(orderId));
  }
  VerifyRecord lastVerification() {
    auto* call = server->last("verify");
    if (!call) return {};
    auto v = mapping::fromDictionary<VerifyRecord>(Value(call->params));
    return v ? *v : VerifyRecord{};
  }
  // The server takes the receipt and answers the order as paid.
  void credit() {
    server->succeed("verify");
    server->succeed("state", stateAnswer(1));
  }
  // Every receipt send fails on the network until the flow gives up for now.
  void failEveryTry() {
    auto& loop = platform::MainLoop::shared();
    for (int attempt = 0; attempt <= PayManager::kVerifyRetries; ++attempt) {
      int sent = server->count("verify");
      server->fail("verify", networkError());
      if (attempt < PayManager::kVerifyRetries)
        loop.runUntil([&] { return server->count("verify") > sent; }, 10);
    }
  }
  static std::vector<platform::store::TransactionPtr> queue() {
    return PaymentQueue::defaultQueue().transactions();
  }
  static bool queued(std::uint64_t serial) {
    for (auto& t : queue())
      if (t->serial == serial) return true;
    return false;
  }
  static std::vector<OrderRecordPtr> stored() { return IapManager::sharedManager()->vault()->loadAll(); }
  int successes() const { return static_cast<int>(game->successes.size()); }
  static void settle() { platform::MainLoop::shared().runUntilIdle(); }

  std::shared_ptr<FakePayServer> server;
  std::shared_ptr<RecordingDelegate> game;
  std::shared_ptr<PayManager> manager;
};

TEST_F(PurchaseOnceTest, AStoredOrderIsVerifiedAgainWithItsOwnTransactionAndThenFinished) {
  startFlow();
  settle();
  pay("S-1");
  settle();
  ASSERT_EQ(queue().size(), 1u);
  std::string transactionId = *queue()[0]->transactionIdentifier;
  EXPECT_EQ(lastVerification().transactionId, Text(transactionId));
  failEveryTry();  // the server is out of reach: try again later
  turn();
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]->status, OrderStatus::VerifyRetry);

  // The retry works from the stored record; it names the transaction, so the server credits
  // this order with this payment and not with an older one of the same product.
  int sent = server->count("verify");
  platform::NotificationCenter::shared().post(platform::kAppWillEnterForegroundNotification);
  platform::MainLoop::shared().runUntil([&] { return server->count("verify") > sent; }, 120);
  ASSERT_GT(server->count("verify"), sent);
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-1"));
  EXPECT_EQ(lastVerification().transactionId, Text(transactionId));
  credit();
  settle();
  EXPECT_TRUE(queue().empty()) << "the credited transaction is finished";
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(successes(), 1);
}

TEST_F(PurchaseOnceTest, APurchaseResolvedLaterIsVerifiedUnderItsOwnOrderNotTheCurrentOne) {
  startFlow();
  settle();
  // The first payment is interrupted; the player finishes it outside the app later.
  PurchaseBehaviour interrupted;
  interrupted.outcome = Outcome::Interrupt;
  StoreControl::pushNextPurchase(interrupted);
  pay("S-A");
  settle();
  ASSERT_TRUE(queue().empty());
  // The next payment is still with the store when the first one comes through.
  PurchaseBehaviour slow;
  slow.delay = 30;
  StoreControl::pushNextPurchase(slow);
  pay("S-B", kOtherProduct);
  platform::MainLoop::shared().advance(1);
  ASSERT_EQ(IapManager::sharedManager()->engineState(), EngineState::Purchasing);
  ASSERT_EQ(StoreControl::resolve(kProduct, true), 1);
  platform::MainLoop::shared().advance(1);

  ASSERT_EQ(server->count("verify"), 1);
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-A"));
  EXPECT_EQ(lastVerification().productId, Text(kProduct));
  credit();
  platform::MainLoop::shared().advance(1);
  ASSERT_EQ(game->successes.size(), 1u);
  EXPECT_EQ(game->successes[0].serverOrderId, Text("S-A"));
  ASSERT_EQ(queue().size(), 1u) << "the second payment is still waiting for the store";
  EXPECT_EQ(queue()[0]->payment.productIdentifier, kOtherProduct);

  settle();  // the store approves the second payment
  ASSERT_EQ(server->count("verify"), 2);
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-B"));
  EXPECT_EQ(lastVerification().productId, Text(kOtherProduct));
  credit();
  settle();
  EXPECT_TRUE(queue().empty());
  ASSERT_EQ(game->successes.size(), 2u);
  EXPECT_EQ(game->successes[1].serverOrderId, Text("S-B"));
}

TEST_F(PurchaseOnceTest, OnlyTheServerRefusingTheReceiptFinishesAPaidTransactionUnpaid) {
  struct Case {
    const char* name;
    std::string orderId;  // empty: the payment carries no order id
    std::function<void(FakePayServer&)> server;
    bool finished;
  } cases[] = {
      {"the order is unknown to the account logged in", "S-1",
       [](FakePayServer& s) {
         s.fail("verify", refusal("no such order"));
         s.fail("state", refusal("no such order"));
       },
       false},
      {"the payment lost its order id", "", nullptr, false},
      {"the server is out of reach", "S-1",
       [](FakePayServer& s) {
         for (int i = 0; i <= PayManager::kVerifyRetries; ++i) {
           s.fail("verify", networkError());
           platform::MainLoop::shared().advance(PayManager::kVerifyRetryDelay);
         }
       },
       false},
      {"the receipt is refused and the order failed", "S-1",
       [](FakePayServer& s) {
         s.fail("verify", refusal("receipt refused: bad signature"));
         s.succeed("state", stateAnswer(-1));
       },
       true},
      {"the order is paid", "S-1",
       [](FakePayServer& s) {
         s.succeed("verify");
         s.succeed("state", stateAnswer(1));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    startFlow();
    settle();
    // A payment the store hands over at launch, made by an earlier run.
    Dict order{{str(strings().keyPayloadPrice), "0.99"}, {str(strings().keyPayloadUserId), "u-1"}};
    if (!c.orderId.empty()) order.set(str(strings().keyPayloadOrderId), c.orderId);
    PaymentQueue::defaultQueue().addPayment({kProduct, 1, Value(order).toJson(true)});
    ASSERT_EQ(queue().size(), 1u);
    std::uint64_t serial = queue()[0]->serial;
    platform::MainLoop::shared().advance(1);
    if (c.server) {
      ASSERT_EQ(server->count("verify"), 1);
      c.server(*server);
    }
    platform::MainLoop::shared().advance(1);
    EXPECT_EQ(queued(serial), !c.finished);
    if (!c.finished && !c.orderId.empty()) {
      auto kept = stored();
      EXPECT_EQ(kept.size(), 1u) << "kept to verify again";
    }
  }
}

TEST_F(PurchaseOnceTest, TheGameHearsOfAPaidOrderOnceEvenWhenTheProcessDiesBeforeTheFinish) {
  startFlow();
  settle();
  pay("S-1");
  settle();
  credit();  // the game is told now; the store's transaction is finished on the next turn
  ASSERT_EQ(successes(), 1);
  newProcess();  // ... which never comes
  settle();
  ASSERT_EQ(server->count("verify"), 1) << "the store hands the unfinished purchase over again";
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-1"));
  credit();
  settle();
  EXPECT_EQ(successes(), 1) << "one payment, one success";
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(PurchaseOnceTest, AnOrderLeftUnverifiedIsVerifiedUnderItsOwnIdWhenTheNextPaymentFindsIt) {
  startFlow();
  settle();
  pay("S-old");
  settle();
  failEveryTry();
  platform::MainLoop::shared().advance(0.1);
  ASSERT_EQ(stored().size(), 1u);
  // The next payment finds the unsettled order (40009), which is then verified first.
  pay("S-new");
  settle();
  ASSERT_GE(server->count("verify"), 2);
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-old"));
  credit();
  settle();
  ASSERT_EQ(game->successes.size(), 1u);
  EXPECT_EQ(game->successes[0].serverOrderId, Text("S-old")) << "the success is the old order's";
  EXPECT_TRUE(queue().empty());
}

TEST_F(PurchaseOnceTest, AFailedPaymentLeftByAnEarlierRunIsReportedOnce) {
  // The app died before it saw the failure; the store kept the failed transaction.
  PurchaseBehaviour failing;
  failing.outcome = Outcome::Fail;
  failing.failCode = 5;
  StoreControl::pushNextPurchase(failing);
  PaymentQueue::defaultQueue().addPayment({kProduct, 1, payload("S-1")});
  settle();
  newProcess();
  settle();
  EXPECT_EQ(game->events, std::vector<std::string>{"failed"});
  EXPECT_TRUE(queue().empty());
}

TEST_F(PurchaseOnceTest, AVerifiedOrderWhoseTransactionIsGoneLeavesTheVault) {
  startFlow();
  settle();
  pay("S-1");
  settle();
  ASSERT_EQ(queue().size(), 1u);
  PaymentQueue::defaultQueue().finishTransaction(queue()[0]);  // finished elsewhere meanwhile
  credit();
  settle();
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(successes(), 1);
}

TEST_F(PurchaseOnceTest, APurchaseHandedOverForAnotherAccountIsKeptUntilItsAccountComesBack) {
  // Paid under the player's other account, then the app was killed.
  PaymentQueue::defaultQueue().addPayment({kProduct, 1, payload("S-1")});
  settle();
  newProcess();
  settle();
  ASSERT_EQ(server->count("verify"), 1);
  server->fail("verify", refusal("no such order"));
  server->fail("state", refusal("no such order"));
  turn();
  auto kept = stored();
  ASSERT_EQ(kept.size(), 1u) << "kept, although the store handed it over without a stored order";
  EXPECT_EQ(kept[0]->serverOrderId(), Text("S-1"));
  EXPECT_TRUE(kept[0]->transactionId);
  EXPECT_EQ(queue().size(), 1u);

  // The other account logs in: the flow attaches again and the stored order is verified.
  manager->attachEngine();
  settle();
  ASSERT_GE(server->count("verify"), 2);
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-1"));
  credit();
  settle();
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(successes(), 1);
}

TEST_F(PurchaseOnceTest, PurchasesHandedOverTogetherAreVerifiedOneAfterTheOther) {
  // Two purchases paid while the app was not running; the store hands both over at the start.
  PaymentQueue::defaultQueue().addPayment({kProduct, 1, payload("S-1")});
  PaymentQueue::defaultQueue().addPayment({kProduct, 1, payload("S-2")});
  settle();
  newProcess();
  settle();
  ASSERT_EQ(server->count("verify"), 1) << "one verification at a time";
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-1"));
  credit();
  settle();
  ASSERT_EQ(server->count("verify"), 2) << "the second one goes on when the first is done";
  EXPECT_EQ(lastVerification().serverOrderId, Text("S-2"));
  credit();
  settle();
  EXPECT_TRUE(queue().empty());
  ASSERT_EQ(game->successes.size(), 2u);
  EXPECT_EQ(game->successes[1].serverOrderId, Text("S-2"));
}

}  // namespace
