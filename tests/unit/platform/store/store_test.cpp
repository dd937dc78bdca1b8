/*
 * Runs purchases end to end on a fresh test device and checks what the app sees and what is left
 * on disk. A test scripts an outcome through StoreControl, puts a payment on the default queue and
 * runs the main loop; the outcome then reaches a Recorder, and an approved purchase also lands in
 * the issued list and the signed receipt. The queue, the StoreControl script, the device profile
 * and the main loop are shared by all of these steps, so the order matters: script before buying,
 * settle before checking. A restart throws away the queue in memory and keeps the files, and the
 * new queue needs its observer added again before it delivers anything.
 */
#include "platform/store/store.h"

#include <gtest/gtest.h>

#include "platform/device/environment.h"
#include "platform/foundation/base64.h"
#include "platform/foundation/files.h"
#include "tests/support/testing.h"

using namespace platform;
using namespace platform::store;

namespace {

// Goes into the device profile, where the store signs with it, and into verifyReceipt. The two
// must be the same text or no receipt in these tests would verify.
const char* kSecret = "test-store-secret";

// Keeps both the shared transaction pointers and copies of what they held. The queue can move a
// transaction on to a new state, so only the copies still show an earlier one such as Purchasing.
struct Recorder : PaymentQueueObserver {
  std::vector<std::vector<TransactionPtr>> updates;
  std::vector<Transaction> seen;  // copies, as each update found them
  void updatedTransactions(const std::vector<TransactionPtr>& list) override {
    updates.push_back(list);
    for (const auto& t : list) seen.push_back(*t);
  }
  std::vector<TransactionState> states() const {
    std::vector<TransactionState> s;
    for (const auto& t : seen) s.push_back(t.state);
    return s;
  }
};

// Fixture with a known receipt secret, a small catalogue and a recorder that is not yet
// registered. Each test adds the observer itself, because some check what the queue does before
// one exists.
class StoreTest : public sdk_testing::FreshDevice {
 protected:
  DeviceProfile profile() const override {
    DeviceProfile p;
    p.store.set("receiptSecret", kSecret);
    return p;
  }
  void SetUp() override {
    FreshDevice::SetUp();
    // Two usable products and three entries to be dropped: one without an id, one whose price has
    // a comma instead of a point, and a bare number where an object belongs. The catalogue test
    // counts on exactly two survivors.
    files::writeFileAtomically(files::joinPath(env().appDir(), "StoreProducts.json"),
                               std::string(R"({"products": [
      {"id": "gems.100", "title": "100 Gems", "description": "Some gems", "price": "0.99",
       "currencyCode": "USD", "currencySymbol": "$"},
      {"id": "gems.500", "title": "500 Gems", "description": "More gems", "price": "4.50",
       "currencyCode": "EUR", "currencySymbol": "€"},
      {"id": "", "price": "1.00"}, {"id": "bad.price", "price": "1,00"}, 7]})"));
    observer = std::make_shared<Recorder>();
  }
  // A new process: the queue is read again from the device folder.
  void restart() {
    // Only the queue object is reset; the device folder stays as it is. The new Recorder starts
    // empty, so counts after a restart cover the new run alone, and the caller has to add it to
    // the queue again.
    PaymentQueue::resetForTesting();
    observer = std::make_shared<Recorder>();
  }
  // Leaving out the user name sends "order-1", while passing nullopt sends a payment with none at
  // all. Nothing but the Purchasing stage can be expected until settle() has run.
  void buy(const std::string& product, std::optional<std::string> username = std::string("order-1")) {
    PaymentQueue::defaultQueue().addPayment(Payment{product, 1, std::move(username)});
  }
  // Runs the main loop until no work is left, including delayed work: a purchase with a 2 s delay
  // is complete when this returns, and the loop's clock has moved on by at least that much.
  void settle() { MainLoop::shared().runUntilIdle(); }
  // Gives the verified content of the receipt on disk, or an empty Value when there is no receipt.
  // A caller that cannot be sure of a receipt must check the list pointer before using it.
  Value receiptDocument() {
    auto r = readReceipt();
    if (!r) return {};
    return verifyReceipt(base64::encode(*r), kSecret);
  }
  std::shared_ptr<Recorder> observer;
};

TEST_F(StoreTest, CatalogueKeepsWellFormedEntriesAndFormatsPricesForTheLocale) {
  auto products = loadCatalogue(cataloguePath());
  ASSERT_EQ(products.size(), 2u);
  EXPECT_EQ(products[0].productIdentifier, "gems.100");
  EXPECT_EQ(products[0].localizedPrice, "$0.99");
  EXPECT_EQ(products[1].currencySymbol, "€");
  EXPECT_EQ(products[1].localizedPrice, "€4.50");
  // The locale decides grouping, decimal mark and symbol position, and the currency decides the
  // decimals: 1234.5 roubles become 1 234,50 with no-break spaces and the sign last, while 12 yen
  // get no decimals.
  EXPECT_EQ(formatPrice("1234.5", "RUB", "ru_RU"), "1\u00a0234,50\u00a0₽");
  EXPECT_EQ(formatPrice("12", "JPY", "ja_JP"), "￥12");
  // A malformed amount or currency code gives an empty text, not a partly formatted price.
  EXPECT_EQ(formatPrice("1,5", "USD", "en_US"), "");
  EXPECT_EQ(formatPrice("1.5", "DOLLARS", "en_US"), "");
  EXPECT_TRUE(loadCatalogue("/nonexistent/catalogue.json").empty());
  // The sample deployment ships a catalogue too.
  EXPECT_FALSE(loadCatalogue(sdk_testing::sourcePath("bundle/StoreProducts.json")).empty());
}

TEST_F(StoreTest, ProductsRequestAnswersOnTheMainLoopAndCanFail) {
  std::vector<std::string> found, invalid;
  int answers = 0;
  auto request = ProductsRequest::create({"gems.500", "gems.none"});
  // The ids asked for come back in two lists: gems.500 is in the catalogue, gems.none is not. One
  // unknown id does not fail the request.
  request->delegate.onResponse = [&](const std::vector<Product>& p, const std::vector<std::string>& bad) {
    ++answers;
    for (const auto& x : p) found.push_back(x.productIdentifier);
    invalid = bad;
  };
  request->start();
  // A second start while the request is running must be ignored; the count of 1 after settling
  // proves that it does not queue a second answer.
  request->start();
  EXPECT_EQ(answers, 0);  // never from inside start()
  settle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(found, std::vector<std::string>{"gems.500"});
  EXPECT_EQ(invalid, std::vector<std::string>{"gems.none"});

  // Stays in force for later requests, so it has to be cleared with nullopt before the next part
  // of the test.
  StoreControl::setProductsFailure(5);
  std::optional<Error> failure;
  auto failing = ProductsRequest::create({"gems.100"});
  failing->delegate.onFailure = [&](const Error& e) { failure = e; };
  failing->start();
  settle();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->domain, kErrorDomain);
  EXPECT_EQ(failure->code, 5);

  // The store holds a running request: a client may keep it weakly.
  StoreControl::setProductsFailure(std::nullopt);
  int weakAnswers = 0;
  std::weak_ptr<ProductsRequest> weakRequest;
  {
    // The only strong reference of the test ends with this block, before the loop has run. The
    // answer can still arrive only if the store keeps the request alive.
    auto r = ProductsRequest::create({"gems.100"});
    r->delegate.onResponse = [&](const std::vector<Product>& p, const std::vector<std::string>&) {
      weakAnswers += static_cast<int>(p.size());
    };
    r->start();
    weakRequest = r;
  }
  settle();
  EXPECT_EQ(weakAnswers, 1);
  EXPECT_TRUE(weakRequest.expired());  // and lets it go once it has answered

  bool answered = false;
  auto cancelled = ProductsRequest::create({"gems.100"});
  cancelled->delegate.onFailure = [&](const Error&) { answered = true; };
  cancelled->start();
  cancelled->cancel();
  settle();
  EXPECT_FALSE(answered);
}

TEST_F(StoreTest, EachScriptedOutcomeReachesTheObserver) {
  using O = PurchaseBehaviour::Outcome;
  // What the second update must look like for one scripted outcome. The code is compared only for
  // failed transactions; the 0 in other rows is a filler.
  struct Case {
    const char* name;
    PurchaseBehaviour behaviour;
    TransactionState last;
    std::int64_t code;
    bool hasIdentifier;
    bool hasUsername;
  };
  // Only the last of the three has an initializer: it fails with code 7. The other two start as
  // plain approvals and get one flag each below.
  PurchaseBehaviour dropId, dropName, failing{O::Fail, 7};
  dropId.dropIdentifier = true;
  dropName.dropApplicationUsername = true;
  const Case cases[] = {
      {"approve", {}, TransactionState::Purchased, 0, true, true},
      {"cancel", {O::Cancel}, TransactionState::Failed, kErrorPaymentCancelled, false, true},
      {"fail", failing, TransactionState::Failed, 7, false, true},
      {"defer", {O::Defer}, TransactionState::Deferred, 0, false, true},
      {"drop identifier", dropId, TransactionState::Purchased, 0, false, true},
      {"drop username", dropName, TransactionState::Purchased, 0, true, false},
  };
  PaymentQueue::defaultQueue().addObserver(observer);
  // Transactions are not finished between cases and pile up in the queue. That does no harm here,
  // since the checks look at the updates of the current case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    observer->seen.clear();
    // A pushed behaviour is used up by one purchase, so it has to be pushed before each buy.
    StoreControl::pushNextPurchase(c.behaviour);
    buy("gems.100");
    settle();
    // One update for Purchasing and one for the outcome, whichever outcome was scripted.
    ASSERT_EQ(observer->seen.size(), 2u);
    EXPECT_EQ(observer->seen[0].state, TransactionState::Purchasing);
    // The user name is still there while purchasing, even in the case that drops it: the drop
    // affects only the outcome's transaction.
    EXPECT_EQ(observer->seen[0].payment.applicationUsername, std::optional<std::string>("order-1"));
    const Transaction& t = observer->seen[1];
    EXPECT_EQ(t.state, c.last);
    EXPECT_EQ(t.transactionIdentifier.has_value(), c.hasIdentifier);
    EXPECT_EQ(t.payment.applicationUsername.has_value(), c.hasUsername);
    if (c.last == TransactionState::Failed) {
      ASSERT_TRUE(t.error);
      EXPECT_EQ(t.error->code, c.code);
    }
  }
  Error cancelled = storeError(kErrorPaymentCancelled);
  EXPECT_EQ(cancelled.message, "payment cancelled");
}

TEST_F(StoreTest, ProfileBehavioursApplyPerProductUntilTheControlOverridesAndResets) {
  // The product entry gives the outcome and the code, the "purchase" entry gives the delay. The
  // two are merged, so gems.500 fails with code 4 and does so no sooner than 2 s after the
  // purchase.
  env().mutableProfile().store.set("products", Dict{{"gems.500", Dict{{"outcome", "fail"}, {"code", 4}}}});
  env().mutableProfile().store.set("purchase", Dict{{"delay", 2.0}});
  PaymentQueue::defaultQueue().addObserver(observer);
  double start = MainLoop::shared().now();
  buy("gems.500");
  settle();
  ASSERT_EQ(observer->seen.size(), 2u);
  EXPECT_EQ(observer->seen[1].error->code, 4);
  EXPECT_GE(MainLoop::shared().now() - start, 2.0);  // the delay comes from the base behaviour

  // A default behaviour approves. Set through the control, it wins over the profile's "fail" for
  // this product until reset() removes it.
  StoreControl::setProductBehaviour("gems.500", PurchaseBehaviour{});
  buy("gems.500");
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Purchased);
  StoreControl::reset();
  buy("gems.500");
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Failed);
}

TEST_F(StoreTest, DeferredAndInterruptedPurchasesWaitForResolve) {
  PaymentQueue::defaultQueue().addObserver(observer);
  StoreControl::setProductBehaviour("gems.100", {PurchaseBehaviour::Outcome::Defer});
  buy("gems.100");
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Deferred);
  // Returns how many waiting purchases it settled. The observer hears of it only when the loop
  // runs, hence the settle before the next check.
  EXPECT_EQ(StoreControl::resolve("gems.100", true), 1);
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Purchased);
  EXPECT_TRUE(observer->seen.back().transactionIdentifier);

  // An interrupted purchase first reports a failure, yet stays waiting in the store and can be
  // approved later.
  StoreControl::setProductBehaviour("gems.500", {PurchaseBehaviour::Outcome::Interrupt, 0});
  buy("gems.500");
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Failed);
  // Until resolved, purchases of the product fail the same way, whatever the script says.
  StoreControl::setProductBehaviour("gems.500", {});
  buy("gems.500");
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Failed);
  // Two purchases of gems.500 have failed by now, but only the first one is waiting. The repeat
  // attempt was merely refused, so the count is 1 and the player is not charged twice.
  EXPECT_EQ(StoreControl::resolve("", true), 1);
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Purchased);
  EXPECT_EQ(observer->seen.back().payment.applicationUsername, std::optional<std::string>("order-1"));
  // Once the waiting purchase is settled the product is free again, and the scripted approval
  // takes effect.
  buy("gems.500");
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Purchased);

  StoreControl::setProductBehaviour("gems.100", {PurchaseBehaviour::Outcome::Defer});
  buy("gems.100");
  settle();
  // Declining a deferred purchase is reported as a failure with the same code as a cancelled
  // payment.
  EXPECT_EQ(StoreControl::resolve("gems.100", false), 1);
  settle();
  EXPECT_EQ(observer->seen.back().error->code, kErrorPaymentCancelled);
}

TEST_F(StoreTest, UnfinishedTransactionsAreRedeliveredAfterARestart) {
  PaymentQueue::defaultQueue().addObserver(observer);
  buy("gems.100", std::string("payload-a"));
  buy("gems.500", std::string("payload-b"));
  settle();
  // These pointers outlive the restart below, so identifiers of the first run can be compared with
  // those of later ones.
  auto queued = PaymentQueue::defaultQueue().transactions();
  ASSERT_EQ(queued.size(), 2u);
  // Finishing takes gems.500 out of the stored queue, which leaves gems.100 as the one transaction
  // to be delivered again.
  PaymentQueue::defaultQueue().finishTransaction(queued[1]);

  restart();
  EXPECT_TRUE(PaymentQueue::defaultQueue().transactions().empty());  // until an observer comes
  PaymentQueue::defaultQueue().addObserver(observer);
  settle();
  ASSERT_EQ(observer->updates.size(), 1u);
  ASSERT_EQ(observer->seen.size(), 1u);
  EXPECT_EQ(observer->seen[0].state, TransactionState::Purchased);
  EXPECT_EQ(observer->seen[0].payment.productIdentifier, "gems.100");
  EXPECT_EQ(observer->seen[0].payment.applicationUsername, std::optional<std::string>("payload-a"));
  EXPECT_EQ(observer->seen[0].transactionIdentifier, queued[0]->transactionIdentifier);
  // A second observer of the same run gets no second copy.
  auto other = std::make_shared<Recorder>();
  PaymentQueue::defaultQueue().addObserver(other);
  settle();
  EXPECT_TRUE(other->seen.empty());

  // Finishing must reach the disk as well: the next restart would otherwise deliver gems.100 once
  // more.
  PaymentQueue::defaultQueue().finishTransaction(PaymentQueue::defaultQueue().transactions().at(0));
  restart();
  PaymentQueue::defaultQueue().addObserver(observer);
  settle();
  EXPECT_TRUE(observer->seen.empty());

  // A purchase killed before its outcome gets it in the next run; identifiers never repeat.
  buy("gems.500");
  // There was no settle after the purchase, so it is cut off while still purchasing. It can
  // complete in the next run only because adding a payment stores it at once.
  restart();
  PaymentQueue::defaultQueue().addObserver(observer);
  settle();
  ASSERT_FALSE(observer->seen.empty());
  EXPECT_EQ(observer->seen.back().state, TransactionState::Purchased);
  EXPECT_NE(observer->seen.back().transactionIdentifier, queued[0]->transactionIdentifier);
  // This one was finished and has left the queue, so a new identifier cannot be chosen just by
  // looking at what is still queued.
  EXPECT_NE(observer->seen.back().transactionIdentifier, queued[1]->transactionIdentifier);
}

TEST_F(StoreTest, DeferredAndInterruptedPurchasesSurviveARestart) {
  PaymentQueue::defaultQueue().addObserver(observer);
  StoreControl::pushNextPurchase({PurchaseBehaviour::Outcome::Defer});
  PurchaseBehaviour interrupt{PurchaseBehaviour::Outcome::Interrupt, 0};
  // The flag has to be stored with the waiting purchase, as it takes effect only when the purchase
  // is approved in the next run.
  interrupt.dropIdentifier = true;
  StoreControl::pushNextPurchase(interrupt);
  buy("gems.100");
  buy("gems.500");
  settle();
  // Finishing the failed transaction of the interrupted purchase does not give up the purchase
  // itself; it still counts when resolve() is called after the restart.
  for (auto& t : PaymentQueue::defaultQueue().transactions())
    if (t->state == TransactionState::Failed) PaymentQueue::defaultQueue().finishTransaction(t);

  restart();
  PaymentQueue::defaultQueue().addObserver(observer);
  settle();
  // Only the deferred purchase still has a transaction in the queue. The interrupted one waits
  // without one, so it is not seen until it is resolved.
  ASSERT_EQ(observer->seen.size(), 1u);
  EXPECT_EQ(observer->seen[0].state, TransactionState::Deferred);
  EXPECT_EQ(StoreControl::resolve(), 2);
  settle();
  // The redelivered deferral plus one approval for each of the two purchases.
  ASSERT_EQ(observer->seen.size(), 3u);
  for (const auto& t : std::vector<Transaction>(observer->seen.begin() + 1, observer->seen.end())) {
    EXPECT_EQ(t.state, TransactionState::Purchased);
    EXPECT_EQ(t.transactionIdentifier.has_value(), t.payment.productIdentifier == "gems.100");
  }
  // The receipt lists both purchases, including the one whose transaction came without an
  // identifier.
  EXPECT_EQ(receiptDocument()["transactions"].list()->size(), 2u);
}

TEST_F(StoreTest, TheProfileSettlesWaitingPurchasesAtTheNextLaunch) {
  // What the player did outside the app between two runs: each case is a new run whose profile
  // names the answer; waiting purchases of the earlier run are settled after the launch.
  struct Case {
    const char* name;
    bool approve;
    std::vector<TransactionState> after;  // of the deferred, then the interrupted purchase
  };
  // Approving gives one new transaction per purchase. Declining gives just one failure, for the
  // deferred purchase, because the interrupted one had already been reported as failed.
  const Case cases[] = {
      {"approved", true, {TransactionState::Purchased, TransactionState::Purchased}},
      {"declined", false, {TransactionState::Failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // Removes the answer left by the previous case; it would otherwise settle this case's
    // purchases too early.
    env().mutableProfile().store.erase("resolveAtLaunch");
    PaymentQueue::defaultQueue().addObserver(observer);
    StoreControl::pushNextPurchase({PurchaseBehaviour::Outcome::Defer});
    StoreControl::pushNextPurchase({PurchaseBehaviour::Outcome::Interrupt, 0});
    buy("gems.100", std::string("deferred"));
    buy("gems.500", std::string("interrupted"));
    settle();
    for (auto& t : PaymentQueue::defaultQueue().transactions())
      if (t->state == TransactionState::Failed) PaymentQueue::defaultQueue().finishTransaction(t);

    restart();
    // Set after the restart and before the observer is added, so that the new run finds the answer
    // in place when it starts delivering.
    env().mutableProfile().store.set("resolveAtLaunch", Dict{{"approve", c.approve}, {"delay", 2.0}});
    double start = MainLoop::shared().now();
    PaymentQueue::defaultQueue().addObserver(observer);
    settle();
    ASSERT_GE(observer->seen.size(), 1u);
    EXPECT_EQ(observer->seen[0].state, TransactionState::Deferred);  // delivered before it settles
    EXPECT_GE(MainLoop::shared().now() - start, 2.0);
    std::vector<TransactionState> after;
    // Starts at 1 to skip the redelivered deferral that was checked above.
    for (std::size_t i = 1; i < observer->seen.size(); ++i) after.push_back(observer->seen[i].state);
    EXPECT_EQ(after, c.after);
    // Empties the queue for the next case, whose first update must be its own deferred purchase
    // and not a leftover.
    for (auto& t : PaymentQueue::defaultQueue().transactions())
      PaymentQueue::defaultQueue().finishTransaction(t);
  }
}

TEST_F(StoreTest, EveryChargeIsRecordedWithThePaymentTextItPaidFor) {
  PaymentQueue::defaultQueue().addObserver(observer);
  // Pushed behaviours are used in order: the first purchase is cancelled, the second deferred, and
  // the remaining ones fall back to approval.
  StoreControl::pushNextPurchase({PurchaseBehaviour::Outcome::Cancel});
  StoreControl::pushNextPurchase({PurchaseBehaviour::Outcome::Defer});
  buy("gems.100", std::string("cancelled"));
  buy("gems.100", std::string("deferred"));
  buy("gems.500", std::string("approved"));
  buy("gems.500", std::nullopt);
  settle();
  StoreControl::resolve();
  settle();
  restart();  // the ledger outlives the process and grows on
  PaymentQueue::defaultQueue().addObserver(observer);
  buy("gems.100", std::string("next run"));
  settle();

  auto text = files::readText(files::joinPath(env().storeDir(), "charges.json"));
  ASSERT_TRUE(text);
  Value charges = Value::parseJson(*text);
  ASSERT_TRUE(charges.list());
  std::vector<std::string> paidFor;
  for (const Value& c : *charges.list()) paidFor.push_back(c["applicationUsername"].textOr("(none)"));
  // Ordered by the moment of the charge, not of the purchase: "deferred" was bought before
  // "approved" but is charged only at resolve(). The cancelled purchase never appears.
  EXPECT_EQ(paidFor, (std::vector<std::string>{"approved", "(none)", "deferred", "next run"}));
  // The same transactions as the issued list, nothing charged twice.
  List issued = StoreControl::issuedTransactions();
  ASSERT_EQ(issued.size(), charges.list()->size());
  for (std::size_t i = 0; i < issued.size(); ++i)
    EXPECT_EQ((*charges.list())[i]["transactionId"], issued[i]["transactionId"]);
}

TEST_F(StoreTest, ReceiptsAreSignedRecordsOfTheAppsPurchases) {
  EXPECT_FALSE(readReceipt());
  PaymentQueue::defaultQueue().addObserver(observer);
  buy("gems.100");
  settle();
  Value doc = receiptDocument();
  ASSERT_TRUE(doc.isDict());
  EXPECT_EQ(doc["bundleId"].textOr(), env().bundleId());
  ASSERT_EQ(doc["transactions"].list()->size(), 1u);
  const Value& entry = doc["transactions"].at(0);
  EXPECT_EQ(entry["productId"].textOr(), "gems.100");
  EXPECT_EQ(entry["transactionId"].textOr(), *observer->seen.back().transactionIdentifier);
  EXPECT_EQ(entry["quantity"].intOr(), 1);

  auto raw = readReceipt();
  std::string text = base64::encode(*raw);
  EXPECT_FALSE(verifyReceipt(text, "another-secret"));
  // A changed document no longer matches its signature.
  Value wrapper = Value::parseJson(*base64::decode(text));
  // A well-formed document for the right app, so only the signature can give it away. It is
  // wrapped with the signature of the genuine payload.
  std::string forged = R"({"bundleId":")" + env().bundleId() + R"(","transactions":[]})";
  std::string tampered = base64::encode(
      Value(Dict{{"payload", base64::encode(forged)}, {"signature", wrapper["signature"]}}).toJson());
  EXPECT_FALSE(verifyReceipt(tampered, kSecret));

  // A refund rewrites the receipt right away, with no loop run needed, and the receipt stays
  // validly signed with an empty list. An unknown identifier is answered with false.
  EXPECT_TRUE(StoreControl::refund(entry["transactionId"].textOr()));
  EXPECT_TRUE(receiptDocument()["transactions"].list()->empty());
  EXPECT_FALSE(StoreControl::refund("no-such-transaction"));
}

TEST_F(StoreTest, ReceiptRefreshRebuildsTheReceiptAfterAReinstallOrFails) {
  PaymentQueue::defaultQueue().addObserver(observer);
  buy("gems.100");
  settle();
  // Takes the receipt away with the app, while the store's own record of issued purchases stays.
  // The refresh below rebuilds the receipt from that record.
  reinstallApp();
  EXPECT_FALSE(readReceipt());

  env().mutableProfile().store.set("receiptRefresh", Dict{{"failCode", 16}});
  std::optional<Error> failure;
  bool finished = false;
  auto refresh = ReceiptRefreshRequest::create();
  refresh->delegate.onFailure = [&](const Error& e) { failure = e; };
  refresh->delegate.onFinished = [&] { finished = true; };
  refresh->start();
  settle();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, 16);
  EXPECT_FALSE(readReceipt());

  // The profile still asks for code 16. Setting nullopt through the control overrides it, so this
  // refresh succeeds.
  StoreControl::setReceiptRefreshFailure(std::nullopt);
  auto again = ReceiptRefreshRequest::create();
  again->delegate.onFinished = [&] { finished = true; };
  again->start();
  settle();
  EXPECT_TRUE(finished);
  EXPECT_EQ(receiptDocument()["transactions"].list()->size(), 1u);
}

TEST_F(StoreTest, WithoutASecretNoReceiptIsWritten) {
  // The secret is removed after set-up and before any purchase. Buying must still work; only the
  // receipt is left out, and a refresh reports failure instead of writing an unsigned one.
  env().mutableProfile().store.erase("receiptSecret");
  PaymentQueue::defaultQueue().addObserver(observer);
  buy("gems.100");
  settle();
  EXPECT_EQ(observer->seen.back().state, TransactionState::Purchased);
  EXPECT_FALSE(readReceipt());
  std::optional<Error> failure;
  auto refresh = ReceiptRefreshRequest::create();
  refresh->delegate.onFailure = [&](const Error& e) { failure = e; };
  refresh->start();
  settle();
  EXPECT_TRUE(failure);
}

TEST_F(StoreTest, FinishRefusesPurchasingAndRestoreReportsIssuedPurchases) {
  PaymentQueue::defaultQueue().addObserver(observer);
  buy("gems.100");
  ASSERT_EQ(PaymentQueue::defaultQueue().transactions().size(), 1u);
  // A transaction that is still purchasing cannot be finished, since that would lose a payment
  // whose outcome is yet to come. The call leaves the queue as it was.
  PaymentQueue::defaultQueue().finishTransaction(PaymentQueue::defaultQueue().transactions()[0]);
  EXPECT_EQ(PaymentQueue::defaultQueue().transactions().size(), 1u);  // still purchasing
  settle();
  PaymentQueue::defaultQueue().finishTransaction(PaymentQueue::defaultQueue().transactions()[0]);
  EXPECT_TRUE(PaymentQueue::defaultQueue().transactions().empty());
  observer->seen.clear();
  // The queue is empty here, so the restored transaction has to come from the record of issued
  // purchases, which finishing does not touch.
  PaymentQueue::defaultQueue().restoreCompletedTransactions();
  settle();
  ASSERT_EQ(observer->seen.size(), 1u);
  EXPECT_EQ(observer->seen[0].state, TransactionState::Restored);
  EXPECT_EQ(observer->seen[0].payment.productIdentifier, "gems.100");
}

}  // namespace

namespace {

// Runs on the sample app's own device, with the catalogue it ships and not the one StoreTest
// writes. An empty price text would mean that a product's price or currency could not be
// formatted.
class SampleStoreTest : public sdk_testing::FreshSampleDevice {};

TEST_F(SampleStoreTest, TheSampleAppCarriesItsCatalogue) {
  auto products = loadCatalogue(cataloguePath());
  ASSERT_FALSE(products.empty());
  for (const auto& p : products) EXPECT_FALSE(p.localizedPrice.empty()) << p.productIdentifier;
}

}  // namespace

// A kill can come between any two of the store's file writes. Whatever a kill during an
// approval leaves behind, the next run knows the purchase once: one issued purchase, one
// purchased transaction, and a receipt that holds it.
TEST_F(StoreTest, AKillAtAnyWriteOfAnApprovalChargesOnce) {
  struct Case {
    const char* name;
    PurchaseBehaviour::Outcome outcome;  // approve at once, or later through resolve
  } cases[] = {{"approved", PurchaseBehaviour::Outcome::Approve},
               {"deferred, then approved", PurchaseBehaviour::Outcome::Defer},
               {"interrupted, then finished outside the app", PurchaseBehaviour::Outcome::Interrupt}};
  using Snapshot = std::vector<std::optional<std::string>>;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new device, or purchases of the previous case would spoil the counts of
    // one. The paths below are built afterwards because they depend on the new environment.
    TearDown();
    SetUp();
    const std::string paths[] = {files::joinPath(env().storeDir(), "queue.json"),
                                 files::joinPath(env().storeDir(), "issued.json"), env().receiptPath()};
    PaymentQueue::defaultQueue().addObserver(observer);
    PurchaseBehaviour b;
    b.outcome = c.outcome;
    StoreControl::pushNextPurchase(b);
    std::vector<Snapshot> snapshots;
    // Records all three files after a write, as a kill at that moment would leave them. A file
    // that does not exist yet is kept as nullopt, which is different from an empty one.
    auto snapshot = [&] {
      Snapshot s;
      for (const auto& p : paths) s.push_back(files::readText(p));
      snapshots.push_back(std::move(s));
    };
    // An immediate approval does its writes during the purchase, so recording starts before it.
    // For the other outcomes the approval happens in resolve(), and recording starts there.
    if (c.outcome == PurchaseBehaviour::Outcome::Approve) StoreControl::setWriteObserverForTesting(snapshot);
    buy("gems.100");
    settle();
    if (c.outcome != PurchaseBehaviour::Outcome::Approve) {
      StoreControl::setWriteObserverForTesting(snapshot);
      ASSERT_EQ(StoreControl::resolve("gems.100", true), 1);
      settle();
    }
    // Must come before the replay: its writes would add to the snapshots being looped over, and
    // the callback refers to locals that end with this case.
    StoreControl::setWriteObserverForTesting(nullptr);
    // Without snapshots the loop below would check nothing and still pass.
    ASSERT_FALSE(snapshots.empty());
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      SCOPED_TRACE("killed after write " + std::to_string(i + 1));
      for (std::size_t f = 0; f < std::size(paths); ++f) {
        // Puts the disk back to exactly that moment. Files that did not exist then are removed,
        // since the full run or an earlier replay has created them by now.
        if (snapshots[i][f]) {
          ASSERT_TRUE(files::writeFileAtomically(paths[f], *snapshots[i][f]));
        } else {
          files::removeFile(paths[f]);
        }
      }
      // Comes after the files are in place, because the new queue takes its content from them.
      restart();
      PaymentQueue::defaultQueue().addObserver(observer);
      settle();
      // If the kill came before the approval was recorded, the purchase is still waiting and is
      // approved now; if it came later, there may be nothing to resolve. Both are fine, so the
      // returned count is not checked.
      if (c.outcome != PurchaseBehaviour::Outcome::Approve) StoreControl::resolve("gems.100", true);
      settle();
      EXPECT_EQ(StoreControl::issuedTransactions().size(), 1u);
      // Counts purchased transactions and not the queue's size, because the interrupted case never
      // finishes its failed transaction.
      int purchased = 0;
      for (const auto& t : PaymentQueue::defaultQueue().transactions())
        purchased += t->state == TransactionState::Purchased;
      EXPECT_EQ(purchased, 1);
      Value receipt = receiptDocument();
      // Null when the receipt is absent or has no list; the check below then fails cleanly instead
      // of crashing the test.
      const List* inReceipt = receipt["transactions"].list();
      EXPECT_TRUE(inReceipt && inReceipt->size() == 1u);
    }
  }
}
