// The payment flow below the core with the parts installed: the game's pay reaches the flow, the
// flow's outcome reaches the game through the core, and the channel page is kind 4.
#include <gtest/gtest.h>

#include "sdk/core/parts.h"
#include "sdk/pay/pay_manager.h"
#include "sdk/ui/page_router.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using namespace sdk;

class PaymentPartsTest : public core_testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
    installParts();
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }
  static PayRequest request() {
    PayRequest r;
    r.gameOrderId = "G-1";
    r.productId = "velmora.gems.60";
    r.amount = "0.99";
    r.productDesc = "60 gems";
    r.zoneId = "z1";
    return r;
  }
};

TEST_F(PaymentPartsTest, ThePayCallReachesTheFlowAndItsOutcomeTheGame) {
  EXPECT_TRUE(PageRouter::hasPage(PageKind::Channel));

  config().setLoginState(sdk::LoginState::LoggedIn);
  PayRequest r = request();
  r.zoneId = " ";
  core()->pay(r, false);
  settle();
  EXPECT_EQ(record.pays, std::vector<bool>{false});
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(messageOf(shown[0]), str(texts().txtPayParamsMissing));

  // Started from a web page: the player sees the outcome, the game hears nothing.
  core()->pay(r, true);
  settle();
  EXPECT_EQ(record.pays, std::vector<bool>{false});
}

}  // namespace
