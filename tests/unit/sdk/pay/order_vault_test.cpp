#include "sdk/pay/order_vault.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/security/keychain.h"
#include "sdk/config/sdk_config.h"
#include "tests/support/testing.h"

using namespace sdk;

namespace {

// Every case runs against the sample bundle and one with other keys: nothing here may depend
// on the deployed key names.
class OrderVaultTest : public sdk_testing::FreshDevice, public ::testing::WithParamInterface<std::string> {
 protected:
  std::string appTemplate() const override { return sdk_testing::sourcePath(GetParam()); }
  // The base sets up the device with the chosen bundle first, because the vault opened next takes
  // its names from it. The delegate collects handed-out records in order, so a test can see both
  // which came and when.
  void SetUp() override {
    FreshDevice::SetUp();
    vault = OrderVault::openVault();
    delegate = std::make_shared<OrderVaultDelegate>();
    delegate->onOrderReady = [this](const OrderRecordPtr& r) { ready.push_back(r); };
    vault->delegate = delegate;
  }
  const StringTable& t() { return *SdkConfig::shared().stringTable(); }
  // Uses the key names of the bundle under test. Price can be varied alone, which gives two
  // payload texts that differ but name the same order.
  std::string payload(const std::string& orderId, const std::string& price = "0.99") {
    return Value(Dict{{str(t().keyPayloadPrice), price},
                      {str(t().keyPayloadOrderId), orderId},
                      {str(t().keyPayloadUserId), "u-7"},
                      {str(t().keyPayloadCurrency), "USD"}})
        .toJson(true);
  }
  // Imitates a record made from a store transaction: identifier and receipt are set, and the
  // payload may be absent. The status is left at its initial Started, so a Purchased seen later
  // was set by the vault.
  static OrderRecordPtr purchased(const std::string& product, const Text& payload,
                                  const std::string& transaction) {
    auto r = std::make_shared<OrderRecord>(product);
    r->setPayload(payload);
    r->transactionId = transaction;
    r->receipt = "receipt-" + transaction;
    return r;
  }
  std::shared_ptr<OrderVault> vault;
  std::shared_ptr<OrderVaultDelegate> delegate;
  std::vector<OrderRecordPtr> ready;
};

// The payload text and the fields read from it are separate. Text that is not a JSON object
// replaces the former but leaves the latter as they were.
TEST_P(OrderVaultTest, PayloadFillsTheDerivedFieldsOnlyWhenItIsAnObject) {
  auto r = OrderRecord::recordForPayment("gems.100", payload("S-1"));
  EXPECT_EQ(r->status, OrderStatus::Started);
  EXPECT_EQ(r->checkCount, 0);
  EXPECT_EQ(*r->createdAt, platform::MainLoop::shared().wallTime());
  EXPECT_EQ(r->serverOrderId(), Text("S-1"));
  EXPECT_EQ(r->userId(), Text("u-7"));
  EXPECT_EQ(r->price(), Text("0.99"));
  EXPECT_EQ(r->currency(), Text("USD"));
  // No text, an array, plain words and JSON with an invalid byte all count as unreadable. The
  // order id read earlier, S-1, survives each of them.
  for (const Text& bad : {Text(), Text("[1,2]"), Text("not json"), Text("{\"a\":\xff}")}) {
    r->setPayload(bad);
    EXPECT_EQ(r->payload(), bad);  // kept as given
    EXPECT_EQ(r->serverOrderId(), Text("S-1"));
  }
  // A readable object replaces all derived fields together. The price becomes absent instead of
  // keeping 0.99, so values of two orders never mix.
  r->setPayload(Value(Dict{{str(t().keyPayloadOrderId), "S-2"}}).toJson());
  EXPECT_EQ(r->serverOrderId(), Text("S-2"));
  EXPECT_EQ(r->price(), std::nullopt);  // a missing member leaves its field absent
}

// Evidence is weighed from strongest to weakest: the product must be present and equal, then
// transaction ids decide if both have one, then payload texts, then order ids, and last the
// creation times. The first kind that both records have settles the question.
TEST_P(OrderVaultTest, SameOrderFollowsItsOrderOfEvidence) {
  auto make = [](Text product, Text transaction, Text pl, std::optional<double> at) {
    auto r = std::make_shared<OrderRecord>(product);
    r->transactionId = transaction;
    r->setPayload(pl);
    r->createdAt = at;
    return r;
  };
  std::string p1 = payload("S-1"), p2 = payload("S-2");
  // The first row matches although payloads differ and 500 seconds lie between, since the
  // transaction ids agree. Times count only when nothing stronger is left, and the distance must
  // stay below 60 seconds: 59.9 matches, 60 does not.
  struct Case {
    const char* name;
    OrderRecordPtr a, b;
    bool same;
  } cases[] = {
      {"same transaction", make("g", "T1", p1, 0), make("g", "T1", p2, 500), true},
      {"other transaction, same payload", make("g", "T1", p1, 0), make("g", "T2", p1, 0), false},
      {"one transaction, same payload", make("g", "T1", p1, 0), make("g", {}, p1, 900), true},
      {"other product", make("g", "T1", p1, 0), make("h", "T1", p1, 0), false},
      {"absent products", make({}, "T1", p1, 0), make({}, "T1", p1, 0), false},
      {"payloads differ", make("g", {}, p1, 0), make("g", {}, p2, 0), false},
      {"59.9 s apart", make("g", {}, {}, 1000), make("g", {}, {}, 1059.9), true},
      {"60 s apart", make("g", {}, {}, 1000), make("g", {}, {}, 1060), false},
      {"60 s before", make("g", {}, {}, 1060), make("g", {}, {}, 1000), false},
      {"no evidence", make("g", {}, {}, {}), make("g", {}, {}, 5), false},
  };
  // Each pair is compared both ways round, because a lookup may start from the stored record or
  // from the new one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a->sameOrder(c.b), c.same);
    EXPECT_EQ(c.b->sameOrder(c.a), c.same);
  }
  // Only the order ids are left (the payload text was taken away after it was read).
  auto x = make("g", {}, payload("S-1"), 0), y = make("g", {}, payload("S-1", "9.99"), 500);
  // Created at the same moment as x but for another order, so a match would mean that the time had
  // overruled the order ids.
  auto w = make("g", {}, payload("S-4"), 0);
  EXPECT_FALSE(x->sameOrder(y));  // while both have payloads, their texts decide
  // Removing the text leaves the derived order ids in place. That allows x and y to match on S-1,
  // even though 500 seconds would be too far apart.
  for (auto& r : {x, y, w}) r->setPayload(std::nullopt);
  EXPECT_TRUE(x->sameOrder(y));
  EXPECT_FALSE(x->sameOrder(w));  // other order ids, though made at the same moment
  auto z = make("g", {}, {}, {});
  // A record is the same as itself even with nothing to compare, while two separate records
  // without evidence are not. A null record matches nothing.
  EXPECT_TRUE(z->sameOrder(z));
  EXPECT_FALSE(z->sameOrder(OrderRecordPtr()));
}

TEST_P(OrderVaultTest, StoredFormKeepsWhatOutlivesTheProcess) {
  auto r = OrderRecord::recordForPayment("gems.100", payload("S-9"));
  r->transactionId = "T-9";
  r->receipt = "abc";
  r->storeError = platform::Error{"SKErrorDomain", 2, "payment cancelled", {}};
  r->status = OrderStatus::Cancelled;
  r->checkCount = 2;
  vault->saveAll({r});
  reinstallApp();  // the keychain is outside the app container
  auto back = vault->loadAll();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->transactionId, Text("T-9"));  // the store's, kept to find it again
  EXPECT_EQ(back[0]->receipt, std::nullopt);
  EXPECT_FALSE(back[0]->storeError);
  EXPECT_EQ(back[0]->productId(), Text("gems.100"));
  EXPECT_EQ(back[0]->payload(), r->payload());
  EXPECT_EQ(back[0]->serverOrderId(), Text("S-9"));
  EXPECT_EQ(back[0]->status, OrderStatus::Cancelled);
  EXPECT_EQ(back[0]->checkCount, 2);
  EXPECT_DOUBLE_EQ(*back[0]->createdAt, *r->createdAt);
  back[0]->checkCount = 3;
  vault->updateCheckCount(back[0]);
  EXPECT_EQ(vault->loadAll()[0]->checkCount, 3);

  // An identifier the engine made up names nothing after this run, so it is not kept; a record
  // without one (as older versions stored them all) reads back without.
  r->madeUpTransactionId = true;
  vault->saveAll({r});
  EXPECT_EQ(vault->loadAll()[0]->transactionId, std::nullopt);
  EXPECT_EQ(vault->loadAll()[0]->serverOrderId(), Text("S-9"));

  // Whatever else is in the item reads as an empty list.
  auto& kc = platform::Keychain::shared();
  for (const char* junk : {"", "{\"a\":1}", "[1, \"x\", null]", "[{\"", "\xff\xfe"}) {
    kc.writeText(vault->service(), vault->account(), junk);
    EXPECT_TRUE(vault->loadAll().empty()) << junk;
  }
  vault->removeAll();
  EXPECT_FALSE(kc.read(vault->service(), vault->account()));
  EXPECT_EQ(vault->service(), env().bundleId() + ".service");
  EXPECT_EQ(vault->account(), env().bundleId() + ".account");
  EXPECT_EQ(OrderVault::openVault("svc", std::nullopt)->service(), "svc");
}

// Each call passes a record in memory, and the vault looks up the stored counterpart instead of
// relying on object identity.
TEST_P(OrderVaultTest, AddUpdateAndRemoveActOnTheStoredTwin) {
  auto a = OrderRecord::recordForPayment("gems.100", payload("S-1"));
  auto b = OrderRecord::recordForPayment("gems.100", payload("S-2"));
  vault->addIfAbsent(a);
  vault->addIfAbsent(b);
  vault->addIfAbsent(OrderRecord::recordForPayment("gems.100", payload("S-1")));
  // The third record is a new object for S-1 with the same product and payload, so it counts as
  // already stored.
  ASSERT_EQ(vault->loadAll().size(), 2u);
  b->status = OrderStatus::Failed;
  b->storeError = platform::Error{"SKErrorDomain", 7, "x", {}};
  // Changing b above has no effect on the stored list until this call, and only the entry of b may
  // change.
  vault->updateStatus(b);
  auto list = vault->loadAll();
  EXPECT_EQ(list[0]->status, OrderStatus::Started);
  EXPECT_EQ(list[1]->status, OrderStatus::Failed);
  vault->removeOrder(a);
  list = vault->loadAll();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->serverOrderId(), Text("S-2"));
  vault->removeOrder(OrderRecord::recordForPayment("other", payload("S-5")));  // no twin: unchanged
  EXPECT_EQ(vault->loadAll().size(), 1u);
}

TEST_P(OrderVaultTest, ClaimMatchesByPayloadOrByTheLatestOrderOfTheProduct) {
  vault->addIfAbsent(OrderRecord::recordForPayment("gems.100", payload("S-1")));
  platform::MainLoop::shared().advance(120);
  vault->addIfAbsent(OrderRecord::recordForPayment("gems.100", payload("S-2")));
  vault->addIfAbsent(OrderRecord::recordForPayment("gems.500", payload("S-3")));

  // The transaction lost its payload: the most recent order of its product takes it.
  auto lost = purchased("gems.100", std::nullopt, "T-1");
  vault->claimForVerification(lost);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0]->serverOrderId(), Text("S-2"));
  EXPECT_EQ(ready[0]->transactionId, Text("T-1"));
  EXPECT_EQ(ready[0]->receipt, Text("receipt-T-1"));
  EXPECT_EQ(ready[0]->status, OrderStatus::Purchased);
  EXPECT_EQ(lost->serverOrderId(), Text("S-2"));
  auto list = vault->loadAll();
  EXPECT_EQ(list[1]->status, OrderStatus::Purchased);
  EXPECT_EQ(list[0]->status, OrderStatus::Started);
  EXPECT_TRUE(vault->busy());

  // Repeating a claim of a transaction in flight does nothing.
  for (int i = 0; i < 3; ++i) vault->claimForVerification(purchased("gems.100", std::nullopt, "T-1"));
  EXPECT_EQ(vault->inFlight().size(), 1u);

  // While busy, a new claim waits in flight and is not handed on, not even after the release.
  vault->claimForVerification(purchased("gems.500", payload("S-3"), "T-3"));
  EXPECT_EQ(ready.size(), 1u);
  EXPECT_EQ(vault->inFlight().size(), 2u);
  vault->releaseInFlight(ready[0]);
  EXPECT_FALSE(vault->busy());
  EXPECT_EQ(ready.size(), 1u);
  // A later check finds the stored twin, which knows its transaction: that one is in flight
  // already, so the claim does nothing; the oldest waiting record is handed on once free.
  auto twin = vault->loadAll()[2];
  EXPECT_EQ(twin->status, OrderStatus::Purchased);
  EXPECT_EQ(twin->transactionId, Text("T-3"));
  vault->claimForVerification(twin);
  EXPECT_EQ(ready.size(), 1u);
  vault->dispatchNext();
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[1]->serverOrderId(), Text("S-3"));

  // Releasing a record that is not in flight still clears busy.
  vault->releaseInFlight(purchased("x", std::nullopt, "T-none"));
  EXPECT_FALSE(vault->busy());

  // Nothing matches: the record itself goes on, and is not stored.
  auto stray = purchased("gems.999", std::nullopt, "T-9");
  vault->claimForVerification(stray);
  ASSERT_EQ(ready.size(), 3u);
  EXPECT_EQ(ready[2], stray);
  EXPECT_EQ(stray->status, OrderStatus::Started);
  EXPECT_EQ(vault->loadAll().size(), 3u);

  // An order that another transaction has paid is not taken over by a second transaction of
  // its product: the latest order still free is.
  vault->releaseInFlight(stray);
  vault->claimForVerification(purchased("gems.100", std::nullopt, "T-4"));
  ASSERT_EQ(ready.size(), 4u);
  EXPECT_EQ(ready[3]->serverOrderId(), Text("S-1"));
  EXPECT_EQ(ready[3]->transactionId, Text("T-4"));
}

TEST_P(OrderVaultTest, AWriteKilledHalfWayLeavesTheLastFullList) {
  vault->addIfAbsent(OrderRecord::recordForPayment("gems.100", payload("S-1")));
  // What a writer killed before its rename leaves: half a list in a temporary file beside the item.
  auto& kc = platform::Keychain::shared();
  std::string item = kc.pathForService(vault->service());
  std::string full = *platform::files::readText(item);
  // The file name differs from the item's, so reading must not confuse the two. The half list
  // would not parse if it were picked up.
  platform::files::writeFileAtomically(item + ".tmp-999999-0", full.substr(0, full.size() / 2));
  ASSERT_EQ(vault->loadAll().size(), 1u);
  // A leftover file must not block the next write either: the list grows from one order to two.
  vault->addIfAbsent(OrderRecord::recordForPayment("gems.100", payload("S-2")));
  EXPECT_EQ(vault->loadAll().size(), 2u);
}

// The busy mark may be set only when somebody actually receives the record. Otherwise nobody would
// release it and every later claim would wait.
TEST_P(OrderVaultTest, NoDelegateNoDispatch) {
  vault->delegate.reset();
  vault->claimForVerification(purchased("gems.100", payload("S-1"), "T-1"));
  EXPECT_FALSE(vault->busy());
  // Here a delegate exists but its callback is not set, which must count as having no receiver.
  auto empty = std::make_shared<OrderVaultDelegate>();
  vault->delegate = empty;
  vault->dispatchIfIdle(purchased("gems.100", payload("S-1"), "T-1"));
  EXPECT_FALSE(vault->busy());
}

// Runs each case once per bundle; the parameter is the bundle's path, resolved by appTemplate().
INSTANTIATE_TEST_SUITE_P(Bundles, OrderVaultTest, ::testing::Values("bundle", "tests/fixtures/bundle-alt"));

}  // namespace
