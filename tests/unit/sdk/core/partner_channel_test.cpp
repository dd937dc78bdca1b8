// The partner channel end to end below the core: with a partner code and the partner login
// method alone, the game's login, logout, a partner-paid order and the role report reach the
// partner plug-in's adapter (a recording one under the string table's class name), in the
// order of values the adapter takes; with the channel off, nothing reaches it. Also the
// integration manager's two ways up to the core: the partner's start and the device ids.
#include <gtest/gtest.h>

#include "sdk/core/parts.h"
#include "sdk/core/sdk_core.h"
#include "sdk/integrations/adapter_registry.h"
#include "sdk/net/device_info.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using namespace sdk;
using core_testing::CoreTest;
using platform::Dict;
using platform::List;
using platform::Value;

// A shared-instance partner adapter that records each operation with its arguments and keeps
// the sign-in's completion for the test to answer.
class RecordingPartner {
 public:
  std::vector<std::pair<std::string, List>> calls;
  Value pendingSignIn, pendingStart;

  explicit RecordingPartner(const std::string& className) : cls_(std::make_shared<AdapterClass>(className)) {
    instance_ = std::make_shared<AdapterInstance>(cls_);
    cls_->classOperation("shared", 0, [this](const AdapterArgs&) { return Value(instance_); });
    cls_->instanceOperation("partnerLogin", 1, [this](AdapterInstance&, const AdapterArgs& a) {
      calls.push_back({"partnerLogin", {}});
      pendingSignIn = a[0];
      return Value();
    });
    cls_->instanceOperation("initPartner", 1, [this](AdapterInstance&, const AdapterArgs& a) {
      calls.push_back({"initPartner", {}});
      pendingStart = a[0];
      return Value();
    });
    record("setPartnerCode", 1);
    record("partnerLogout", 0);
    record("partnerPay", 6);
    record("partnerReportRole", 5);
    AdapterRegistry::registerClass(cls_);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& c : calls) out.push_back(c.first);
    return out;
  }

 private:
  void record(const std::string& name, std::size_t count) {
    cls_->instanceOperation(name, count, [this, name](AdapterInstance&, const AdapterArgs& a) {
      calls.push_back({name, List(a.begin(), a.end())});
      return Value();
    });
  }
  std::shared_ptr<AdapterClass> cls_;
  std::shared_ptr<AdapterInstance> instance_;
};

class PartnerChannelTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
    // The partner login method alone, and a partner code: the channel is on.
    const Dict& keyMap = strings().keyMapLoginMethod.entries();
    Dict wire;
    wire.set(keyMap["methodId"].textOr("methodId"), key(strings().partnerLoginType));
    wire.set(key(strings().keyLoginMethodEnabled), true);
    auto features = std::make_shared<FeatureConfig>();
    features->loginMethodTable.value = Value(Dict{{key(strings().partnerLoginType), Value(wire)}});
    config().setFeatureConfig(features);
    setPartnerCode("P-1");
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }
  static void setPartnerCode(const std::string& code) {
    auto keys = std::make_shared<IntegrationKeys>();
    if (!code.empty()) keys->partnerCode = code;
    config().setIntegrationKeys(keys);
  }
  RecordingPartner& partner() {
    if (!partner_) partner_ = std::make_unique<RecordingPartner>(key(strings().adapterPartnerClass));
    return *partner_;
  }
  // The game's login, answered by the partner's sign-in and the server.
  void logInThroughThePartner() {
    partner();
    finishInit();
    core()->login();
    ASSERT_TRUE(partner().pendingSignIn.object());
    AdapterBlock::call(partner().pendingSignIn, {Value("pu-7"), Value("ptok-7")});
    AccountStore::setCurrent(makeAccount("u7", "partner7", "tk7"));
    server->succeed("partner");
    settle();
    ASSERT_EQ(config().loginState(), LoginState::LoggedIn);
  }
  static PayRequest request() {
    PayRequest r;
    r.productId = "gems.60";
    r.serverOrderId = "S-9";
    r.productDesc = "60 gems";
    r.amount = "0.99";
    r.currency = "USD";
    r.extraInfo = "x";
    return r;
  }

  std::unique_ptr<RecordingPartner> partner_;
};

TEST_F(PartnerChannelTest, TheGamesLoginSignsInThroughThePartnerAndTheServer) {
  partner();
  finishInit();
  core()->login();
  EXPECT_EQ(partner().names(), std::vector<std::string>{"partnerLogin"});
  EXPECT_EQ(server->count("partner"), 0);  // the partner answers first
  AdapterBlock::call(partner().pendingSignIn, {Value("pu-7"), Value("ptok-7")});
  ASSERT_EQ(server->count("partner"), 1);
  EXPECT_EQ(server->last("partner")->params["first"], Value("pu-7"));
  EXPECT_EQ(server->last("partner")->params["second"], Value("ptok-7"));
  AccountStore::setCurrent(makeAccount("u7", "partner7", "tk7"));
  server->succeed("partner");
  settle();
  EXPECT_EQ(config().loginState(), LoginState::LoggedIn);
  EXPECT_EQ(record.logins.size(), 1u);
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
}

TEST_F(PartnerChannelTest, WithoutAPartnerAdapterTheLoginEndsLoggedOutAtOnce) {
  finishInit();
  core()->login();
  EXPECT_EQ(config().loginState(), LoginState::LoggedOut);
  EXPECT_EQ(server->count("partner"), 0);
  core()->login();  // the next login tries again rather than being ignored
  EXPECT_EQ(config().loginState(), LoginState::LoggedOut);
}

TEST_F(PartnerChannelTest, LogoutPayAndRoleReachThePartnerInItsOrder) {
  logInThroughThePartner();
  partner().calls.clear();

  RoleInfo role;
  role.zoneId = "z1";
  role.zoneName = "North";
  role.roleId = "r1";
  role.roleName = "Ann";
  role.roleLevel = "12";
  core()->reportRole(role);
  server->succeed("role");
  EXPECT_TRUE(core()->payViaPartnerIfEligible("web+partner", request()));
  EXPECT_FALSE(core()->payViaPartnerIfEligible("appstore", request()));
  core()->logout();
  settle();

  ASSERT_EQ(partner().names(),
            (std::vector<std::string>{"partnerReportRole", "partnerPay", "partnerLogout"}));
  EXPECT_EQ(partner().calls[0].second,
            (List{Value("z1"), Value("North"), Value("r1"), Value("Ann"), Value("12")}));
  EXPECT_EQ(partner().calls[1].second, (List{Value("gems.60"), Value("S-9"), Value("60 gems"), Value("0.99"),
                                             Value("USD"), Value("x")}));
  EXPECT_EQ(record.roles, std::vector<bool>{true});
}

TEST_F(PartnerChannelTest, WithTheChannelOffNothingReachesThePartner) {
  partner();
  setPartnerCode("");
  finishInit();
  core()->login();  // the only method is the partner's, but the channel is off: the login page
  AccountStore::setCurrent(makeAccount("u7", "p", "tk7"));
  config().setLoginState(LoginState::LoggedIn);
  RoleInfo role;
  role.zoneId = role.zoneName = role.roleId = role.roleName = role.roleLevel = "v";
  core()->reportRole(role);
  server->succeed("role");
  EXPECT_FALSE(core()->payViaPartnerIfEligible("partner", request()));
  core()->logout();
  settle();
  EXPECT_TRUE(partner().calls.empty());
}

// With the parts installed, the integration manager starts the partner when init is done, and
// the partner's start coming back ends the session the SDK holds (through the core's
// IntegrationHost): the game hears a logout, the partner its sign-out.
TEST_F(PartnerChannelTest, ThePartnersStartEndsTheSessionTheSdkHolds) {
  installParts();
  logInThroughThePartner();
  // Started when init was done, before the game's login.
  ASSERT_EQ(partner().names(), (std::vector<std::string>{"initPartner", "setPartnerCode", "partnerLogin"}));
  EXPECT_EQ(partner().calls[1].second, List{Value("P-1")});
  partner().calls.clear();
  AdapterBlock::call(partner().pendingStart, {});
  settle();
  EXPECT_EQ(config().loginState(), LoginState::LoggedOut);
  EXPECT_EQ(record.logouts, 1);
  EXPECT_EQ(partner().names(), std::vector<std::string>{"partnerLogout"});
}

// The device information's attribution and analytics ids come from the plug-ins once the
// integrations are installed, and are empty before.
TEST_F(PartnerChannelTest, TheDeviceIdsComeFromThePlugInsOnceInstalled) {
  auto appsFlyer = std::make_shared<AdapterClass>(key(strings().adapterAppsFlyerClass));
  appsFlyer->classOperation("appsFlyerUid", 0, [](const AdapterArgs&) { return Value("af-uid-1"); });
  auto firebase = std::make_shared<AdapterClass>(key(strings().adapterFirebaseClass));
  firebase->classOperation("appInstanceId", 0, [](const AdapterArgs&) { return Value("fa-id-1"); });
  AdapterRegistry::registerClass(appsFlyer);
  AdapterRegistry::registerClass(firebase);
  DeviceInfo before;
  before.refresh();
  EXPECT_EQ(str(before.attributionId), "");
  installParts();
  DeviceInfo after;
  after.refresh();
  EXPECT_EQ(str(after.attributionId), "af-uid-1");
  EXPECT_EQ(str(after.analyticsInstanceId), "fa-id-1");
}

}  // namespace
