/*
 * Drives PayManager through whole payments against a fake server, a recording delegate and the
 * simulated store, and checks what the game gets to hear. pay() sends an "order" request, whose
 * answer leads to a channel page, a web link followed by a question, or the store engine;
 * verifyOrder() sends "verify" and then polls "state". The fake leaves a request open until the
 * test calls succeed() or fail(), so the sequence of those calls is the sequence of events.
 * Manager, configuration, presenter and main loop are shared objects, which is why cases clear
 * recorded events and use settle() before looking at the screen.
 */
#include "sdk/pay/pay_manager.h"

#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "sdk/account/account_store.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "tests/unit/sdk/pay/pay_test_support.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

using namespace sdk;
using namespace pay_testing;
using platform::Error;

namespace {

// Starts each test with a signed-in player and fresh fakes. The helpers take answer keys, channel
// markers and the refusal code from the loaded string table, so a bundle with other names needs no
// change here.
class PayManagerTest : public widget_testing::WidgetTest {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.store.set("receiptSecret", "test-store-secret");
    return p;
  }
  // The base class sets up first because the steps below use the shared configuration and manager.
  // The login is part of the precondition: while logged out, verifyOrder() ends with RetryLater
  // and sends nothing.
  void SetUp() override {
    WidgetTest::SetUp();
    server = std::make_shared<FakePayServer>();
    delegate = std::make_shared<RecordingDelegate>();
    manager = PayManager::shared();
    manager->setServer(server);
    manager->setDelegate(delegate);
    auto account = std::make_shared<AccountInfo>();
    // The same id is in the payload of purchasedRecord() and is what the engine reports as its
    // user id once a store payment starts.
    account->userId = "u-1";
    account->name = "player";
    account->token = "tok";
    AccountStore::setCurrent(account);
    SdkConfig::shared().setLoginState(sdk::LoginState::LoggedIn);
    // The factory keeps every page it makes, so the size of pagesOpened tells whether an answer
    // opened the channel page and how often.
    PageRouter::registerPage(PageKind::Channel, [this] {
      auto page = std::make_shared<SdkPage>();
      pagesOpened.push_back(page);
      return page;
    });
  }
  // The registered factory captures this fixture, so it is dropped before the fixture goes away.
  void TearDown() override {
    PageRouter::resetForTesting();
    WidgetTest::TearDown();
  }
  static const StringTable& strings() { return *SdkConfig::shared().stringTable(); }
  static const LocalizedTexts& texts() { return *SdkConfig::shared().localizedTexts(); }

  // A request that passes validation. It leaves serverOrderId and currency unset, since those come
  // from the order answer ("S-1" and "USD" in orderAnswer()).
  static PayRequest request() {
    PayRequest r;
    r.gameOrderId = "G-1";
    r.productId = kProduct;
    r.amount = "0.99";
    r.productDesc = "60 gems";
    r.zoneId = "z1";
    r.extraInfo = "G-1";
    r.roleId = "r1";
    r.roleName = "Hero";
    r.roleLevel = "7";
    return r;
  }
  // The type decides how the channel is paid and also ends its pay link, so a recorded link shows
  // which channel was used.
  static PayChannelPtr channel(const std::string& type, Text badge = {}) {
    auto c = std::make_shared<PayChannel>();
    c->channelName = type;
    c->channelType = type;
    c->badgeText = badge;
    c->payLink = "https://pay.example/" + type;
    c->amount = "0.99";
    return c;
  }
  // Builds the answer with the same record mapping the SDK uses, then nests it under the data key.
  // With the defaults the page is wanted and there is no promo text; an empty channel list is
  // allowed and stands for an order nobody can pay.
  static Dict orderAnswer(const std::vector<PayChannelPtr>& channels, bool showPage = true, Text promo = {}) {
    OrderResult r;
    r.showChannelPage = showPage;
    r.serverOrderId = "S-1";
    r.currency = "USD";
    r.amount = "0.99";
    r.promoText = promo;
    List list;
    for (auto& c : channels) list.push_back(Value(mapping::toDictionary(*c)));
    r.channels.value = Value(std::move(list));
    return Dict{{str(strings().keyAnswerData), Value(mapping::toDictionary(r))}};
  }
  // As the cases below use it, 1 is a paid order, 0 one still open and -1 a failed one.
  static Dict stateAnswer(std::int64_t state) {
    return Dict{{str(strings().keyAnswerData), Dict{{str(strings().keyOrderState), state}}}};
  }
  // The two kinds of failure take different paths: after a network error the manager sends the
  // request again, while a refusal is an answer from the server and is not simply repeated.
  static Error networkError() { return Error{"NetworkCore", -1001, "timed out", {}}; }
  static Error refusal() { return Error{"SdkServer", strings().serverRefusalCode, "refused", {}}; }
  static std::string iap() { return str(strings().iapChannelMarker); }
  static std::string web() { return str(strings().webPayMarker); }
  // Collects the alerts on screen in window order, so back() is taken as the topmost. A window
  // without a root controller, or whose root view is something else, such as the loading
  // indicator, is skipped.
  static std::vector<AlertViewPtr> alerts() {
    std::vector<AlertViewPtr> out;
    for (auto& w : Presenter::shared().windowStack()) {
      w->layoutIfNeeded();
      auto root = w->rootViewController();
      if (auto a = root ? std::dynamic_pointer_cast<AlertView>(root->view()) : nullptr) out.push_back(a);
    }
    return out;
  }
  // Taps through screen coordinates, as a finger would, so the alert must have come to rest first;
  // the second settle() lets the button's action run. A failed ASSERT leaves only this helper, and
  // the calling test carries on.
  static void tapTopAlert(int index) {
    auto all = alerts();
    ASSERT_FALSE(all.empty());
    settle();
    ASSERT_TRUE(platform::ui::Automation::tap(centerOnScreen(all.back()->buttons()[index])));
    settle();
  }
  // A stored, purchased order as an earlier run leaves it.
  OrderRecordPtr purchasedRecord(const std::string& orderId) {
    // The currency is EUR while orderAnswer() says USD, so a reported currency shows whether it
    // came from the record or from a running request. The status stays Started, as
    // recordForPayment() sets it.
    auto r = OrderRecord::recordForPayment(kProduct, Value(Dict{{str(strings().keyPayloadPrice), "0.99"},
                                                                {str(strings().keyPayloadOrderId), orderId},
                                                                {str(strings().keyPayloadUserId), "u-1"},
                                                                {str(strings().keyPayloadCurrency), "EUR"}})
                                                         .toJson(true));
    // Verification needs the receipt as well as the order id from the payload; with either one
    // missing it ends with RetryLater.
    r->transactionId = "T-1";
    r->receipt = "receipt-text";
    return r;
  }

  std::shared_ptr<FakePayServer> server;
  std::shared_ptr<RecordingDelegate> delegate;
  std::shared_ptr<PayManager> manager;
  std::vector<SdkPagePtr> pagesOpened;
};

// Zone, amount, game order, product and description are required, and whitespace alone counts as
// missing. Role values and extra info may be blank or absent, and the order request still goes
// out.
TEST_F(PayManagerTest, BlankRequiredValuesFailBeforeAnyRequest) {
  struct Case {
    const char* name;
    Text PayRequest::*field;
    Text value;
    bool stops;
  } cases[] = {
      {"blank zone", &PayRequest::zoneId, " \n", true},
      {"no amount", &PayRequest::amount, std::nullopt, true},
      {"empty game order", &PayRequest::gameOrderId, "", true},
      {"blank product", &PayRequest::productId, "  ", true},
      {"blank description", &PayRequest::productDesc, "\n", true},
      {"blank role id", &PayRequest::roleId, " ", false},
      {"no role name", &PayRequest::roleName, std::nullopt, false},
      {"blank role level", &PayRequest::roleLevel, "", false},
      {"no extra info", &PayRequest::extraInfo, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->calls.clear();
    delegate->events.clear();
    delegate->messages.clear();
    PayRequest r = request();
    // Each case spoils one field of a fresh request, chosen through the member pointer, so the
    // result can be put down to that field.
    r.*c.field = c.value;
    manager->pay(r, false);
    if (c.stops) {
      EXPECT_EQ(server->calls.size(), 0u);
      ASSERT_EQ(delegate->events, std::vector<std::string>{"failed"});
      EXPECT_EQ(delegate->messages.back(), texts().txtPayParamsMissing);
    } else {
      // Exactly one, because the calls were cleared at the top of the case. Nothing is told yet,
      // as the request is still unanswered.
      EXPECT_EQ(server->count("order"), 1);
      EXPECT_TRUE(delegate->events.empty());
    }
  }
  // Started from a web page: reported as such, so the game is not told.
  delegate->webFlags.clear();
  PayRequest r = request();
  r.zoneId = std::nullopt;
  manager->pay(r, true);
  EXPECT_EQ(delegate->webFlags, std::vector<bool>{true});
}

// A single channel is paid at once unless the page is wanted and there is something to show on it,
// a badge or a promo text. Two channels open the page even when the answer does not ask for it,
// because the player has to choose. No channel, or a type with neither marker, fails.
TEST_F(PayManagerTest, TheOrderAnswerDecidesBetweenThePageAndPayingAtOnce) {
  struct Case {
    const char* name;
    std::vector<PayChannelPtr> channels;
    bool showPage;
    Text promo;
    bool pageOpens;
    std::string outcome;  // what the delegate hears at once ("" for nothing)
  } cases[] = {
      {"no channel", {}, true, {}, false, "failed"},
      {"one plain web channel, page wanted", {channel(web())}, true, {}, false, ""},
      {"one channel with a badge", {channel(web(), "-10%")}, true, {}, true, ""},
      {"one channel, promo text", {channel(web())}, true, "bonus", true, ""},
      {"one channel with a badge, no page wanted", {channel(web(), "-10%")}, false, {}, false, ""},
      {"two channels, no page wanted", {channel(web()), channel(iap())}, false, {}, true, ""},
      {"unknown type", {channel("mystery")}, true, {}, false, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pagesOpened.clear();
    delegate->events.clear();
    delegate->links.clear();
    manager->pay(request(), false);
    server->succeed("order", orderAnswer(c.channels, c.showPage, c.promo));
    settle();
    EXPECT_EQ(pagesOpened.size(), c.pageOpens ? 1u : 0u);
    EXPECT_EQ(delegate->events,
              c.outcome.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.outcome});
    ASSERT_TRUE(manager->currentRequest());
    // The answer's id and currency are written into the current request before a channel is
    // chosen, so they are there even in the cases that fail.
    EXPECT_EQ(manager->currentRequest()->serverOrderId, Text("S-1"));
    EXPECT_EQ(manager->currentRequest()->currency, Text("USD"));
    if (!c.pageOpens && c.outcome.empty()) {
      EXPECT_EQ(delegate->links.size(), 1u);  // paid on the web at once
    }
    // A web payment leaves its question on screen and a page leaves its window; both must be gone
    // before the next case.
    Presenter::shared().closeAllWindows();
    settle();
  }
  // The messages are not cleared between cases, so the first comes from "no channel" and the last
  // from "unknown type".
  EXPECT_EQ(delegate->messages.front(), texts().txtNoPayChannel);
  EXPECT_EQ(delegate->messages.back(), texts().txtPayTypeUnsupported);

  // The page's parameter is the order answer, and closing it cancels.
  pagesOpened.clear();
  delegate->events.clear();
  manager->pay(request(), false);
  server->succeed("order", orderAnswer({channel(web()), channel(iap())}));
  ASSERT_EQ(pagesOpened.size(), 1u);
  auto order = pagesOpened[0]->pageParam().objectAs<OrderResult>();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->channelList().size(), 2u);
  // The manager itself is the page's delegate, which is how closing the page reaches
  // onChannelPageClosed().
  EXPECT_EQ(pagesOpened[0]->delegateAs<ChannelPageDelegate>(), manager);
  manager->onChannelPageClosed();
  EXPECT_EQ(delegate->events, std::vector<std::string>{"cancelled"});

  // A failed order creation reports the formatted error.
  delegate->messages.clear();
  manager->pay(request(), false);
  server->fail("order", networkError());
  EXPECT_EQ(delegate->messages.back(), Text(PayManager::formattedError(networkError())));
}

// When a type holds both markers the store wins, so no web link is opened.
TEST_F(PayManagerTest, AChannelWithBothMarkersBuysThroughTheStore) {
  manager->attachEngine();
  settle();
  manager->pay(request(), false);
  server->succeed("order", orderAnswer({channel(web() + "+" + iap())}));
  auto engine = IapManager::sharedManager();
  // Read without settle(), while the product request is still under way; settling would let the
  // purchase run on towards verification.
  EXPECT_EQ(engine->engineState(), EngineState::RequestingProduct);
  EXPECT_EQ(engine->serverOrderId(), Text("S-1"));
  EXPECT_EQ(engine->userId(), Text("u-1"));
  EXPECT_TRUE(delegate->links.empty());

  // The partner plug-in takes a payment before any marker is looked at.
  PayManagerTest::TearDown();
  // Renews the server and the delegate halfway through the test, so the checks below see nothing
  // of the store payment above. The runner's own TearDown() then ends this second setup.
  PayManagerTest::SetUp();
  delegate->partnerTakes = true;
  manager->pay(request(), false);
  server->succeed("order", orderAnswer({channel(web())}));
  EXPECT_TRUE(delegate->links.empty());
  EXPECT_TRUE(alerts().empty());
}

// The first button cancels without asking the server. The second sends one state query: paid
// succeeds, open or failed counts as cancelled, and only a query that fails is told as "failed",
// because then the outcome is unknown.
TEST_F(PayManagerTest, TheWebQuestionCancelsOrAsksTheServerOnce) {
  struct Case {
    const char* name;
    int button;
    std::optional<std::int64_t> state;  // absent: the query fails
    std::string outcome;
  } cases[] = {
      {"first button", 0, std::nullopt, "cancelled"},
      {"paid", 1, 1, "succeeded"},
      {"still open", 1, 0, "cancelled"},
      {"failed order", 1, -1, "cancelled"},
      {"query failed", 1, std::nullopt, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->calls.clear();
    delegate->events.clear();
    manager->pay(request(), true);
    server->succeed("order", orderAnswer({channel(web())}));
    settle();
    EXPECT_EQ(delegate->links, std::vector<std::string>{"https://pay.example/" + web()});
    delegate->links.clear();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->messageLabel()->text(), str(texts().txtWebPayQuestion));
    tapTopAlert(c.button);
    if (c.button == 0) {
      EXPECT_EQ(server->count("state"), 0);
    } else {
      ASSERT_EQ(server->count("state"), 1);
      EXPECT_TRUE(server->last("state")->web);
      EXPECT_EQ(server->last("state")->orderId, "S-1");
      // The number of tries is handed to the request layer along with the query, so the manager
      // needs no repeat loop of its own here.
      EXPECT_EQ(server->last("state")->maxTries, PayManager::kOrderStateTries);
      if (c.state) {
        server->succeed("state", stateAnswer(*c.state));
      } else {
        server->fail("state", networkError());
      }
      EXPECT_EQ(server->count("state"), 1);  // asked once; the request layer does the repeats
    }
    EXPECT_EQ(delegate->events, std::vector<std::string>{c.outcome});
    EXPECT_TRUE(delegate->webFlags.back());
  }
}

// One first attempt and three retries make four requests, 2 seconds apart.
TEST_F(PayManagerTest, VerificationRetriesThreeTimesThenGivesUpWithTheLastError) {
  std::vector<VerifyResult> results;
  auto record = purchasedRecord("S-7");
  manager->verifyOrder(record, [&](VerifyResult r) { results.push_back(r); });
  auto& loop = platform::MainLoop::shared();
  std::vector<double> sentAt;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ASSERT_EQ(server->count("verify"), attempt + 1);
    sentAt.push_back(loop.now());
    Dict params = server->last("verify")->params;
    EXPECT_EQ(mapping::fromDictionary<VerifyRecord>(Value(params))->serverOrderId, Text("S-7"));
    // Each attempt fails with its own code, -1000 down to -1003, so the final message shows which
    // error was kept: the one of attempt 3.
    Error e{"NetworkCore", -1000 - attempt, "attempt " + std::to_string(attempt), {}};
    server->fail("verify", e);
    // Stops as soon as the next request is sent. After the fourth failure none follows, so the
    // wait runs to its limit of 10 seconds, which shows that there is no fifth.
    loop.runUntil([&] { return server->count("verify") > attempt + 1; }, 10);
  }
  EXPECT_EQ(server->count("verify"), 4);
  for (std::size_t i = 1; i < sentAt.size(); ++i) EXPECT_DOUBLE_EQ(sentAt[i] - sentAt[i - 1], 2);
  // The engine hears "try again later", so the order stays and the engine is free.
  EXPECT_EQ(results, std::vector<VerifyResult>{VerifyResult::RetryLater});
  EXPECT_EQ(delegate->events, std::vector<std::string>{"failed"});
  EXPECT_EQ(delegate->messages.back(),
            Text(PayManager::formattedError(Error{"NetworkCore", -1003, "attempt 3", {}})));
}

// The order state decides, not the receipt call alone. After an accepted receipt an open order is
// polled again; after a refused one it is asked about once, and if still open the refusal is
// reported and the order kept for later. Refused is the result only for a state of -1; missing
// values and a refused state query give RetryLater.
TEST_F(PayManagerTest, VerificationEndsByTheOrderStateOrItsMissingValues) {
  struct Case {
    const char* name;
    std::function<void(OrderRecord&)> change;
    std::function<void(FakePayServer&)> server;
    std::vector<VerifyResult> results;
    std::string outcome;
    Text message;
  } cases[] = {
      {"paid",
       {},
       [](FakePayServer& s) {
         s.succeed("verify");
         s.succeed("state", stateAnswer(1));
       },
       {VerifyResult::Verified},
       "succeeded",
       {}},
      {"open, then paid",
       {},
       [](FakePayServer& s) {
         s.succeed("verify");
         s.succeed("state", stateAnswer(0));
         s.succeed("state", stateAnswer(1));
       },
       {VerifyResult::Verified},
       "succeeded",
       {}},
      {"failed order",
       {},
       [](FakePayServer& s) {
         s.succeed("verify");
         s.succeed("state", stateAnswer(-1));
       },
       {VerifyResult::Refused},
       "failed",
       texts().txtPayOrderFailed},
      {"refused receipt polls the state",
       {},
       [](FakePayServer& s) {
         s.fail("verify", refusal());
         s.succeed("state", stateAnswer(1));
       },
       {VerifyResult::Verified},
       "succeeded",
       {}},
      {"refused receipt, order left open",  // not polled for ever: told, and tried again later
       {},
       [](FakePayServer& s) {
         s.fail("verify", refusal());
         s.succeed("state", stateAnswer(0));
         EXPECT_EQ(s.count("state"), 1);
       },
       {VerifyResult::RetryLater},
       "failed",
       PayManager::formattedError(refusal())},
      {"state refused",
       {},
       [](FakePayServer& s) {
         s.succeed("verify");
         s.fail("state", refusal());
       },
       {VerifyResult::RetryLater},  // not this account's order: it waits for its own
       "failed",
       PayManager::formattedError(refusal())},
      {"no receipt",
       [](OrderRecord& r) { r.receipt = " "; },
       {},
       {VerifyResult::RetryLater},
       "failed",
       std::nullopt},
      {"no order id",
       [](OrderRecord& r) { r.setPayload(Value(Dict{}).toJson()); },
       {},
       {VerifyResult::RetryLater},
       "failed",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager, server and delegate per case keep polls and events of the previous order out
    // of this one, and the count of "state" calls inside a case starts at zero.
    PayManager::resetForTesting();
    manager = PayManager::shared();
    manager->setServer(server = std::make_shared<FakePayServer>());
    manager->setDelegate(delegate = std::make_shared<RecordingDelegate>());
    auto record = purchasedRecord(std::string("S-8 ") + c.name);  // each order is told once
    // Most cases leave the function empty, and calling an empty std::function throws. For "no
    // order id" the payload {} is a valid object without members, so setting it clears the order
    // id read before.
    if (c.change) c.change(*record);
    std::vector<VerifyResult> results;
    manager->verifyOrder(record, [&](VerifyResult r) { results.push_back(r); });
    if (c.server) c.server(*server);
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(delegate->events, std::vector<std::string>{c.outcome});
    if (c.outcome == "failed") {
      EXPECT_EQ(delegate->messages.back(), c.message);
    }
  }
}

// With no payment running, the success report is built from the stored record: id, price and
// currency come from its payload, hence EUR, and the product from the record.
TEST_F(PayManagerTest, ThePendingOrderOfAnEarlierRunReportsItsOwnOrder) {
  ASSERT_FALSE(manager->currentRequest());
  auto record = purchasedRecord("S-earlier");
  std::vector<VerifyResult> results;
  manager->verifyOrder(record, [&](VerifyResult r) { results.push_back(r); });
  server->succeed("verify");
  EXPECT_EQ(server->last("state")->orderId, "S-earlier");
  server->succeed("state", stateAnswer(1));
  ASSERT_EQ(delegate->successes.size(), 1u);
  const PayRequest& reported = delegate->successes[0];
  EXPECT_EQ(reported.serverOrderId, Text("S-earlier"));
  EXPECT_EQ(reported.amount, Text("0.99"));
  EXPECT_EQ(reported.currency, Text("EUR"));
  EXPECT_EQ(reported.productId, Text(kProduct));
}

// After each network failure the wait doubles from 2 seconds up to a cap of 60: 2, 4, 8, 16, 32,
// then 60 instead of 64, and 60 again.
TEST_F(PayManagerTest, OrderStateAfterNetworkFailuresWaitsLongerEachTime) {
  std::vector<VerifyResult> results;
  manager->verifyOrder(purchasedRecord("S-9"), [&](VerifyResult r) { results.push_back(r); });
  server->succeed("verify");
  auto& loop = platform::MainLoop::shared();
  std::vector<double> gaps;
  double last = loop.now();
  for (int i = 0; i < 7; ++i) {
    int before = server->count("state");
    server->fail("state", networkError());
    EXPECT_EQ(server->count("state"), before);  // not at once
    // The limit of 120 seconds lies above the 60-second cap, so a poll that is due is always
    // reached.
    loop.runUntil([&] { return server->count("state") > before; }, 120);
    gaps.push_back(loop.now() - last);
    last = loop.now();
  }
  EXPECT_EQ(gaps, (std::vector<double>{2, 4, 8, 16, 32, 60, 60}));
  server->succeed("state", stateAnswer(0));  // an answer starts over
  // An answer, even "still open", resets the delay, so a later failure waits the first short
  // interval again and not 60 seconds.
  EXPECT_EQ(manager->nextPollRetryDelay(), PayManager::kFirstPollRetryDelay);
  server->succeed("state", stateAnswer(1));
  EXPECT_EQ(results, std::vector<VerifyResult>{VerifyResult::Verified});
}

// The order is neither sent nor refused: the engine is told to try later, and the game hears a
// failure without a message.
TEST_F(PayManagerTest, VerificationWhileLoggedOutTriesAgainLater) {
  SdkConfig::shared().setLoginState(sdk::LoginState::LoggedOut);
  std::vector<VerifyResult> results;
  manager->verifyOrder(purchasedRecord("S-1"), [&](VerifyResult r) { results.push_back(r); });
  EXPECT_EQ(results, std::vector<VerifyResult>{VerifyResult::RetryLater});
  EXPECT_EQ(server->count("verify"), 0);
  EXPECT_EQ(delegate->events, std::vector<std::string>{"failed"});
  EXPECT_EQ(delegate->messages.back(), std::nullopt);
}

TEST_F(PayManagerTest, EngineStatesShowTheIndicatorAndErrorsReachTheDelegate) {
  struct Case {
    EngineState state;
    Text text;
  } cases[] = {{EngineState::RequestingProduct, texts().txtIapRequesting},
               {EngineState::Purchasing, texts().txtIapPaying},
               {EngineState::Restoring, texts().txtIapRestoring},
               {EngineState::Verifying, texts().txtIapVerifying}};
  for (const auto& c : cases) {
    manager->onEngineStateChanged(c.state);
    settle();
    auto loading = LoadingView::globalLoading();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->textLabel()->text(), str(c.text));
  }
  auto cancelled = OrderRecord::recordForPayment(kProduct, std::nullopt);
  cancelled->status = OrderStatus::Cancelled;
  // The store's cancellation is told as "cancelled", not as a failure. The next call passes no
  // record at all, which the manager must accept, because an engine error such as "busy" need not
  // belong to an order.
  manager->onPurchaseFailed(cancelled, platform::store::storeError(2));
  Error busy = IapManager::iapError(iap_error::kBusy);
  manager->onPurchaseFailed(nullptr, busy);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"cancelled", "failed"}));
  EXPECT_EQ(delegate->messages.back(), Text(PayManager::formattedError(busy)));

  // 40009 also starts a pending-order check, which hands the unsettled order on.
  manager->attachEngine();
  settle();
  auto engine = IapManager::sharedManager();
  auto stuck = purchasedRecord("S-stuck");
  // Set by hand, since purchasedRecord() leaves Started. A paid but unsettled order of the same
  // product is what makes the engine turn the new purchase down.
  stuck->status = OrderStatus::Purchased;
  engine->vault()->saveAll({stuck});
  // Cleared so that the single "verify" counted below belongs to the check set off by this
  // payment.
  server->calls.clear();
  manager->pay(request(), false);
  server->succeed("order", orderAnswer({channel(iap())}));
  settle();
  EXPECT_EQ(delegate->messages.back(),
            Text(PayManager::formattedError(IapManager::iapError(iap_error::kUnfinished))));
  EXPECT_EQ(server->count("verify"), 1);
}

TEST_F(PayManagerTest, ResetFinishesEveryQueuedTransactionAndEmptiesTheStore) {
  manager->attachEngine();
  settle();
  // Paid, and verification has not answered: the transaction is still in the queue.
  manager->pay(request(), false);
  server->succeed("order", orderAnswer({channel(iap())}));
  settle();
  ASSERT_EQ(server->count("verify"), 1);
  ASSERT_EQ(platform::store::PaymentQueue::defaultQueue().transactions().size(), 1u);
  auto engine = IapManager::sharedManager();
  ASSERT_EQ(engine->vault()->loadAll().size(), 1u);

  auto& loop = platform::MainLoop::shared();
  // With automatic advancing off, runUntilIdle() does the work that is due without jumping to the
  // timers, so the "resetting" text can be seen before it changes.
  loop.setAutoAdvance(false);
  manager->resetStorePurchases();
  loop.runUntilIdle();
  EXPECT_TRUE(platform::store::PaymentQueue::defaultQueue().transactions().empty());
  EXPECT_TRUE(engine->vault()->loadAll().empty());
  // The indicator object may outlive its display, so its text counts only while it has a
  // superview.
  auto text = [] {
    auto l = LoadingView::globalLoading();
    return l && l->superview() ? l->textLabel()->text() : std::string("(hidden)");
  };
  EXPECT_EQ(text(), str(texts().txtResetting));
  // The done text replaces the first one after 2 seconds and the indicator goes 1 second later, 3
  // seconds in all.
  loop.advance(2);
  EXPECT_EQ(text(), str(texts().txtResetDone));
  loop.advance(1);
  EXPECT_EQ(text(), "(hidden)");
  // The loop is shared, so the setting is put back for whatever runs after this.
  loop.setAutoAdvance(true);
}

}  // namespace
