/*
 * Runs the shared purchase engine against a simulated store and checks what it reports to its
 * delegate, what it keeps in its vault and what stays in the payment queue. A purchase goes from
 * the product request through the payment to verification, where the recorder holds it until the
 * test answers; the answer decides whether the order is dropped and its transaction finished.
 * Vault and queue outlast a simulated restart, while engine and recorder do not, so each restart
 * is followed by attaching and starting again. Settling lets the pending work run, including the
 * check that comes three seconds after a start.
 */
#include "sdk/pay/iap_manager.h"

#include <gtest/gtest.h>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/notification_center.h"
#include "tests/unit/sdk/pay/pay_test_support.h"

using namespace sdk;
using namespace pay_testing;
using platform::store::PurchaseBehaviour;
using platform::store::StoreControl;
using platform::store::TransactionState;
using Outcome = PurchaseBehaviour::Outcome;

namespace {

// Pairs the shared engine with a fresh recorder. The engine is left unstarted, because one test
// needs to see it refuse a purchase in that state.
class IapManagerTest : public StoreDevice {
 protected:
  void SetUp() override {
    StoreDevice::SetUp();
    attach();
  }
  // Has to be called again after each restart: it fetches the engine of the new run and gives it a
  // new recorder, so the recorded counts begin at zero for that run.
  void attach() {
    rec = std::make_shared<EngineRecorder>();
    engine = IapManager::sharedManager();
    engine->delegate = rec;
  }
  void startAndSettle() {
    engine->start();
    settle();
  }
  // Produces the same four entries that the engine puts into a payment, which lets a test place an
  // order in the vault without buying anything.
  std::string payloadFor(const std::string& orderId, const std::string& price = "0.99") {
    return Value(Dict{{str(strings().keyPayloadPrice), price},
                      {str(strings().keyPayloadOrderId), orderId},
                      {str(strings().keyPayloadUserId), "u-1"},
                      {str(strings().keyPayloadCurrency), "USD"}})
        .toJson(true);
  }
  // Loads the vault anew on each call, so the result shows what is saved at that moment and not
  // the records held by the recorder.
  std::vector<OrderRecordPtr> stored() { return engine->vault()->loadAll(); }

  std::shared_ptr<EngineRecorder> rec;
  std::shared_ptr<IapManager> engine;
};

// The refusals are tested in an order that lets each one be reached: not started, missing
// parameters, busy, and last an unsettled order. They arrive through the same callback as a store
// failure, but without a record, since no order exists yet.
TEST_F(IapManagerTest, GuardsRefuseThePurchaseThroughTheFailureCallback) {
  engine->purchase("u-1", kProduct, "S-1");
  EXPECT_EQ(rec->lastErrorCode(), iap_error::kNotStarted);
  EXPECT_EQ(rec->failures.back().record, nullptr);
  EXPECT_EQ(rec->failures.back().error->domain, str(strings().iapErrorDomain));
  EXPECT_EQ(rec->failures.back().error->message, str(texts().txtIapNotStarted));
  EXPECT_TRUE(rec->states.empty());  // nothing else happens

  startAndSettle();
  engine->purchase("u-1", kProduct, std::nullopt);
  EXPECT_EQ(rec->lastErrorCode(), iap_error::kBadParams);
  engine->purchase("u-1", std::nullopt, "S-1");
  EXPECT_EQ(rec->lastErrorCode(), iap_error::kBadParams);

  // Not followed by settling on purpose: the engine stays at the product request, and the next
  // purchase meets it busy.
  engine->purchase("u-1", kProduct, "S-1");
  EXPECT_EQ(engine->engineState(), EngineState::RequestingProduct);
  engine->purchase("u-1", kProduct, "S-2");
  EXPECT_EQ(rec->lastErrorCode(), iap_error::kBusy);
  EXPECT_EQ(engine->serverOrderId(), Text("S-1"));  // the first purchase goes on

  // An unsettled stored order refuses every new purchase, before the busy check.
  auto unsettled = OrderRecord::recordForPayment(kOtherProduct, payloadFor("S-0"));
  unsettled->status = OrderStatus::Purchased;
  engine->vault()->saveAll({unsettled});
  EXPECT_TRUE(engine->hasUnfinishedTransaction());
  // The first purchase is still under way, so the busy answer would apply as well. Getting the
  // unfinished answer proves that the stored order is looked at first.
  engine->purchase("u-1", kProduct, "S-3");
  EXPECT_EQ(rec->lastErrorCode(), iap_error::kUnfinished);
  // None of these four statuses blocks a purchase; Purchased does, because the player has paid and
  // the server has not settled it.
  for (OrderStatus settled :
       {OrderStatus::Started, OrderStatus::Cancelled, OrderStatus::Rejected, OrderStatus::Verified}) {
    unsettled->status = settled;
    // Saving replaces the copy stored before; if the Purchased one remained, the engine would go
    // on reporting an unfinished transaction.
    engine->vault()->saveAll({unsettled});
    EXPECT_FALSE(engine->hasUnfinishedTransaction()) << static_cast<unsigned>(settled);
  }
}

// An unknown product and a failed product request give different error codes, but both leave the
// engine idle and ready for another purchase. The order is not stored before a payment is made, so
// the vault stays empty.
TEST_F(IapManagerTest, AProductMissingFromTheAnswerEndsIdleWithoutPayment) {
  startAndSettle();
  engine->purchase("u-1", "velmora.not.in.catalogue", "S-1");
  settle();
  EXPECT_EQ(rec->lastErrorCode(), iap_error::kNoProduct);
  EXPECT_EQ(engine->engineState(), EngineState::Idle);
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(stored().empty());

  StoreControl::setProductsFailure(5);
  engine->purchase("u-1", kProduct, "S-2");
  settle();
  EXPECT_EQ(rec->lastErrorCode(), iap_error::kProductRequestFailed);
  EXPECT_EQ(engine->engineState(), EngineState::Idle);
}

// Follows one purchase through its stages. Up to the server's answer the order is stored as
// Purchased and the transaction stays queued, so a crash in between loses nothing; only the answer
// removes both.
TEST_F(IapManagerTest, APurchaseIsVerifiedThenFinishedAndForgotten) {
  startAndSettle();
  engine->purchase("u-1", kProduct, "S-1");
  settle();
  ASSERT_EQ(rec->verifications.size(), 1u);
  auto r = rec->verifications[0].record;
  // The payment carries the order as pretty-printed JSON in its application-username text.
  Value payload = Value::parseJson(str(r->payload()));
  EXPECT_EQ(payload[str(strings().keyPayloadPrice)].textOr(), "0.99");
  EXPECT_EQ(payload[str(strings().keyPayloadOrderId)].textOr(), "S-1");
  EXPECT_EQ(payload[str(strings().keyPayloadUserId)].textOr(), "u-1");
  EXPECT_EQ(payload[str(strings().keyPayloadCurrency)].textOr(), "USD");
  EXPECT_NE(str(r->payload()).find('\n'), std::string::npos);
  EXPECT_TRUE(r->receipt && !r->receipt->empty());
  EXPECT_TRUE(r->transactionId);
  EXPECT_EQ(rec->purchased.size(), 1u);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]->status, OrderStatus::Purchased);
  EXPECT_EQ(engine->engineState(), EngineState::Verifying);
  // The vault is marked busy for as long as the verification is open, and the answer releases it.
  EXPECT_TRUE(engine->vault()->busy());
  EXPECT_EQ(queue().size(), 1u);  // not finished before the server settles it
  using S = EngineState;
  // The list is compared in full, so an extra or repeated state would fail, as would a return to
  // idle before the answer.
  EXPECT_EQ(rec->states, (std::vector<S>{S::RequestingProduct, S::Purchasing, S::Verifying}));

  rec->answer(VerifyResult::Verified);
  settle();
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(stored().empty());
  EXPECT_FALSE(engine->vault()->busy());
  EXPECT_EQ(engine->engineState(), EngineState::Idle);
  EXPECT_EQ(rec->purchaseVerified.size(), 1u);
  EXPECT_EQ(engine->currentRecord(), nullptr);
}

TEST_F(IapManagerTest, APurchaseThatLostItsPayloadTakesTheLatestOrderOfItsProduct) {
  startAndSettle();
  // Two orders of the same product and one of another. The order of saving matters: the later of
  // the two is the one to be found.
  auto older = OrderRecord::recordForPayment(kProduct, payloadFor("S-old"));
  auto newer = OrderRecord::recordForPayment(kProduct, payloadFor("S-new"));
  auto other = OrderRecord::recordForPayment(kOtherProduct, payloadFor("S-other"));
  engine->vault()->saveAll({older, newer, other});
  restartProcess();  // a fresh run: no purchasing report, so no current record
  attach();
  startAndSettle();
  PurchaseBehaviour b;
  // The store then hands back the transaction without the text that names its order, which forces
  // the engine to search the vault by product.
  b.dropApplicationUsername = true;
  StoreControl::pushNextPurchase(b);
  // A purchase the player finished outside this run: only the purchased report arrives.
  platform::store::PaymentQueue::defaultQueue().addPayment({kProduct, 1, std::nullopt});
  settle();
  ASSERT_EQ(rec->verifications.size(), 1u);
  auto r = rec->verifications[0].record;
  EXPECT_EQ(r->serverOrderId(), Text("S-new"));
  // The payload is taken over from the stored order, so the server receives the same text as if it
  // had never been lost.
  EXPECT_EQ(r->payload(), newer->payload());
  EXPECT_EQ(r->status, OrderStatus::Purchased);
  EXPECT_TRUE(r->receipt);
  rec->answer(VerifyResult::Verified);
  settle();
  std::vector<Text> left;
  for (auto& s : stored()) left.push_back(s->serverOrderId());
  // Only the order that was matched is removed. The older one of the same product stays, as it may
  // belong to another payment.
  EXPECT_EQ(left, (std::vector<Text>{Text("S-old"), Text("S-other")}));
  EXPECT_TRUE(queue().empty());
}

// A cancelled order is kept for a while instead of being removed at once. Each start adds one
// check to a count saved with the order: after restarts 1, 2 and 3 it reads 1, 2 and 3, and the
// fourth check drops the order.
TEST_F(IapManagerTest, ACancelledOrderIsDroppedAtItsFourthCheckAcrossRestarts) {
  startAndSettle();
  StoreControl::pushNextPurchase(behaviour(Outcome::Cancel));
  engine->purchase("u-1", kProduct, "S-1");
  settle();  // also runs the check three seconds after start: it was Started then
  ASSERT_EQ(rec->failures.size(), 1u);
  EXPECT_EQ(rec->failures[0].record->status, OrderStatus::Cancelled);
  // This is the store's own code passed through, not one of the engine's.
  EXPECT_EQ(rec->failures[0].error->code, platform::store::kErrorPaymentCancelled);
  EXPECT_EQ(engine->engineState(), EngineState::Idle);
  EXPECT_TRUE(queue().empty());
  for (int check = 1; check <= 4; ++check) {
    restartProcess();
    attach();
    startAndSettle();  // the check comes three seconds after start
    auto s = stored();
    if (check < 4) {
      ASSERT_EQ(s.size(), 1u) << check;
      // The count is read from the vault after a restart, so it must have been saved and not just
      // kept in memory.
      EXPECT_EQ(s[0]->checkCount, check);
    } else {
      EXPECT_TRUE(s.empty());
    }
  }
  // Another store failure removes the order at once.
  StoreControl::pushNextPurchase([] {
    PurchaseBehaviour b;
    b.outcome = Outcome::Fail;
    b.failCode = 5;
    return b;
  }());
  engine->purchase("u-1", kProduct, "S-2");
  settle();
  EXPECT_EQ(rec->failures.back().record->status, OrderStatus::Failed);
  EXPECT_TRUE(stored().empty());
}

// The queue still holds the paid transaction after the restart and delivers it again, and its
// payment text is enough to rebuild the order without the player doing anything.
TEST_F(IapManagerTest, APurchaseOfAnEarlierRunIsVerifiedFromItsPaymentAtLaunch) {
  startAndSettle();
  engine->purchase("u-1", kProduct, "S-1");
  settle();
  ASSERT_EQ(rec->verifications.size(), 1u);  // the process dies before the server answers
  restartProcess();
  attach();
  startAndSettle();
  // The recorder is new, so this single verification belongs to the second run.
  ASSERT_EQ(rec->verifications.size(), 1u);
  auto r = rec->verifications[0].record;
  EXPECT_EQ(r->serverOrderId(), Text("S-1"));
  EXPECT_TRUE(r->receipt);
  EXPECT_EQ(engine->currentRecord(), nullptr);  // no purchasing report in this run
  rec->answer(VerifyResult::Verified);
  settle();
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(stored().empty());
  // With no current purchase in this run, the success is reported as a pending one and not as the
  // answer to a purchase.
  EXPECT_EQ(rec->pendingVerified.size(), 1u);
}

TEST_F(IapManagerTest, RestoredIsFinishedAtOnceAndDeferredOnlyWaits) {
  startAndSettle();
  engine->purchase("u-1", kProduct, "S-1");
  settle();
  rec->answer(VerifyResult::Verified);
  settle();
  // Taken as a baseline: neither the restore nor the deferred payment may add a failure.
  auto failuresBefore = rec->failures.size();
  // Restoring brings back a purchase that was already verified. It is finished straight away and
  // not sent to the server a second time.
  platform::store::PaymentQueue::defaultQueue().restoreCompletedTransactions();
  settle();
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(rec->verifications.size(), 1u);
  EXPECT_EQ(rec->failures.size(), failuresBefore);

  // A deferred payment waits for somebody else's approval, so it is neither success nor failure:
  // the transaction stays queued, the order stays Started and the engine stays in Purchasing.
  StoreControl::pushNextPurchase(behaviour(Outcome::Defer));
  engine->purchase("u-1", kProduct, "S-2");
  settle();
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0]->state, TransactionState::Deferred);
  EXPECT_EQ(rec->failures.size(), failuresBefore);
  EXPECT_EQ(rec->verifications.size(), 1u);
  EXPECT_EQ(engine->engineState(), EngineState::Purchasing);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]->status, OrderStatus::Started);
}

// RetryLater ends the attempt but not the order: engine and vault are free again while order and
// transaction are kept. The old receipt is cleared, so the next check has to read a fresh one.
TEST_F(IapManagerTest, ResultThreeKeepsTheOrderAndReadsTheReceiptAgainAtTheNextCheck) {
  startAndSettle();
  engine->purchase("u-1", kProduct, "S-1");
  settle();
  auto first = rec->verifications[0].record;
  rec->answer(VerifyResult::RetryLater);
  turn();  // before the retry that comes a little later
  EXPECT_EQ(first->receipt, std::nullopt);
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]->status, OrderStatus::VerifyRetry);
  EXPECT_EQ(queue().size(), 1u);
  EXPECT_EQ(engine->engineState(), EngineState::Idle);
  EXPECT_FALSE(engine->vault()->busy());

  // Coming back to the foreground starts a check just as a launch does, which brings the second
  // verification.
  platform::NotificationCenter::shared().post(platform::kAppWillEnterForegroundNotification);
  settle();
  ASSERT_EQ(rec->verifications.size(), 2u);
  EXPECT_TRUE(rec->verifications[1].record->receipt && !rec->verifications[1].record->receipt->empty());
  rec->answer(VerifyResult::Refused);
  settle();
  // Refused for good: the order is dropped, and the record read back from the vault knew its
  // transaction, which is finished with it.
  EXPECT_TRUE(stored().empty());
  EXPECT_TRUE(queue().empty());

  // Any other answer leaves the stored status alone.
  engine->purchase("u-1", kProduct, "S-2");
  settle();
  // The attempt ends and the vault is released, but the order remains Purchased, a status that
  // blocks new purchases until it is settled.
  rec->answer(static_cast<VerifyResult>(7));  // not one of the three
  settle();
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0]->status, OrderStatus::Purchased);
  EXPECT_FALSE(engine->vault()->busy());
}

// Settling an order finishes the queued transaction with the same identifier. Matching by product
// is a fallback for a transaction that has none; used more widely, it would finish a payment that
// the server has not confirmed.
TEST_F(IapManagerTest, ASingleQueuedTransactionIsTakenByProductOnlyWhenItHasNoIdentifier) {
  startAndSettle();
  // Paid and not verified yet: this transaction has an identifier of its own.
  engine->purchase("u-1", kProduct, "S-1");
  settle();
  ASSERT_EQ(queue().size(), 1u);
  ASSERT_TRUE(queue()[0]->transactionIdentifier);
  // Same product but another identifier, so only the identifier can tell this order from the
  // queued purchase.
  auto someOther = OrderRecord::recordForPayment(kProduct, payloadFor("S-9"));
  someOther->transactionId = "another-transaction";
  someOther->status = OrderStatus::Verified;
  engine->settleOrder(someOther);
  EXPECT_EQ(queue().size(), 1u);  // the unverified purchase stays
  rec->answer(VerifyResult::Verified);
  settle();
  EXPECT_TRUE(queue().empty());

  // A transaction without identifier is verified under a made-up one and found by its product.
  PurchaseBehaviour b;
  b.dropIdentifier = true;
  StoreControl::pushNextPurchase(b);
  engine->purchase("u-1", kProduct, "S-2");
  settle();
  ASSERT_EQ(rec->verifications.size(), 2u);
  EXPECT_TRUE(rec->verifications[1].record->transactionId);
  rec->answer(VerifyResult::Verified);
  settle();
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(stored().empty());
}

// The pause doubles from 2 up to 32 and is then held at 60, since 64 would exceed the limit. A
// success sets it back to the first value.
TEST_F(IapManagerTest, AFailedReceiptRefreshIsRetriedWithGrowingPauses) {
  startAndSettle();
  reinstallApp();  // the receipt goes with the container
  StoreControl::setReceiptRefreshFailure(0);
  // Two levels of empty: the outer one tells whether the callback has run at all, the inner one
  // whether it brought a receipt.
  std::optional<Text> got;
  engine->readReceipt([&](const Text& r) { got = r; });
  auto& loop = platform::MainLoop::shared();
  double start = loop.now();
  std::vector<double> delays;
  for (int i = 0; i < 6; ++i) {
    // Runs until the pause differs from the last one seen, beginning with 2. In the sixth round it
    // stays at 60, so the condition is never met and the limit of 120 seconds ends the wait.
    loop.runUntil([&] { return engine->nextRefreshRetryDelay() != (delays.empty() ? 2 : delays.back()); },
                  120);
    delays.push_back(engine->nextRefreshRetryDelay());
  }
  EXPECT_EQ(delays, (std::vector<double>{4, 8, 16, 32, 60, 60}));
  // The pauses add up to 62 seconds, with one second taken off as slack. This shows that the time
  // was really spent waiting and not only counted.
  EXPECT_GT(loop.now() - start, 2 + 4 + 8 + 16 + 32 - 1);
  EXPECT_FALSE(got);
  StoreControl::setReceiptRefreshFailure(std::nullopt);
  // The limit is twice the longest pause, so a retry that is already scheduled falls within it.
  loop.runUntil([&] { return got.has_value(); }, 120);
  ASSERT_TRUE(got);
  EXPECT_TRUE(*got && !(*got)->empty());
  EXPECT_EQ(engine->nextRefreshRetryDelay(), IapManager::kFirstRefreshRetryDelay);
}

// A store without receipt secret writes no receipt, so every purchase needs a refresh.
class NoReceiptTest : public IapManagerTest {
 protected:
  platform::DeviceProfile profile() const override { return {}; }
};

// Unlike the code in the retry test, this one ends the attempt: nothing is sent for verification
// and the engine goes idle. The failure carries a record, because the payment was already made
// when the receipt could not be had.
TEST_F(NoReceiptTest, RefreshCodeSixteenGivesUpOnThePurchaseOfThisRun) {
  startAndSettle();
  StoreControl::setReceiptRefreshFailure(16);
  engine->purchase("u-1", kProduct, "S-1");
  settle();
  EXPECT_TRUE(rec->verifications.empty());
  ASSERT_FALSE(rec->failures.empty());
  EXPECT_NE(rec->failures.back().record, nullptr);
  EXPECT_EQ(engine->engineState(), EngineState::Idle);
  ASSERT_EQ(queue().size(), 1u);  // the paid transaction stays for a later run
}

}  // namespace
