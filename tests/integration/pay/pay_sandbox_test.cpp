// The payment flow, the purchase engine and the store sandbox against the sandbox server, over
// HTTPS with verification on, in virtual time.
#include <gtest/gtest.h>

#include "platform/store/store.h"
#include "sdk/account/account_store.h"
#include "sdk/pay/pay_manager.h"
#include "tests/integration/api/sandbox_api_fixture.h"
#include "tests/unit/sdk/pay/pay_test_support.h"

namespace {

using namespace sdk;
using platform::Dict;
using platform::List;
using platform::Value;
using platform::store::PaymentQueue;
using platform::store::PurchaseBehaviour;
using platform::store::StoreControl;

class PaySandboxTest : public api_testing::SandboxApiTest {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p = SandboxApiTest::profile();
    p.store.set("receiptSecret", "sandbox-store-secret");  // the sandbox's own setting
    return p;
  }
  void SetUp() override {
    SandboxApiTest::SetUp();
    game = std::make_shared<pay_testing::RecordingDelegate>();
  }
  // What the core does after every login.
  void logIn(const std::string& name) {
    loginDemo(name);
    SdkConfig::shared().setLoginState(LoginState::LoggedIn);
    manager = PayManager::shared();
    manager->setDelegate(game);
    manager->attachEngine();
  }
  // The game pays for the product, and the player picks the App Store.
  void payThroughTheStore(const std::string& gameOrderId) {
    PayRequest r;
    r.gameOrderId = gameOrderId;
    r.productId = pay_testing::kProduct;
    r.amount = "0.99";
    r.productDesc = "60 gems";
    r.zoneId = "1";
    manager->pay(r, false);
    ASSERT_TRUE(loop().runUntil([&] { return manager->currentRequest().has_value(); }, 60));
    PayChannel store;
    store.channelType = str(strings().iapChannelMarker);
    manager->onChannelChosen(store);
  }
  Value orderState(const std::string& orderId) {
    auto res = sandbox().adminGet("/admin/orders");
    Value all = res ? Value::parseJson(res->body) : Value();
    if (const List* orders = all["orders"].list())
      for (const Value& o : *orders)
        if (o["orderId"].textOr(o["order_id"].textOr()) == orderId) return o["state"];
    return {};
  }
  static std::size_t unfinished() { return PaymentQueue::defaultQueue().transactions().size(); }

  std::shared_ptr<pay_testing::RecordingDelegate> game;
  std::shared_ptr<PayManager> manager;
};

TEST_F(PaySandboxTest, APurchaseVerifiedUnderAnotherAccountWaitsForItsOwnAccount) {
  initialize();
  logIn("demo");
  PurchaseBehaviour slow;
  slow.delay = 30;  // the player switches accounts while the store is still busy
  StoreControl::pushNextPurchase(slow);
  ASSERT_NO_FATAL_FAILURE(payThroughTheStore("G-1"));
  std::string orderId = str(manager->currentRequest()->serverOrderId);
  ASSERT_FALSE(orderId.empty());
  ASSERT_TRUE(loop().runUntil([] { return unfinished() == 1; }, 10));
  logIn("demo2");

  // The purchase comes through under the other account: its order is not found there.
  ASSERT_TRUE(loop().runUntil([&] { return !requests("pathOrderState").empty(); }, 120));
  loop().runUntil([] { return IapManager::sharedManager()->engineState() == EngineState::Idle; }, 60);
  EXPECT_EQ(unfinished(), 1u) << "a paid transaction stays until its order is credited";
  EXPECT_EQ(orderState(orderId).intOr(-9), 0);
  EXPECT_TRUE(game->successes.empty());

  logIn("demo");
  EXPECT_TRUE(loop().runUntil([] { return unfinished() == 0; }, 300));
  EXPECT_EQ(orderState(orderId).intOr(-9), 1);
  ASSERT_EQ(game->successes.size(), 1u);
  EXPECT_EQ(game->successes[0].serverOrderId, Text(orderId));
}

}  // namespace
