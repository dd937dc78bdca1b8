// The core's entry points in virtual time: the facade's gate, the login state table, pay and the
// role report from the game, payment outcomes, logout, the SDK's own URL scheme.
#include <gtest/gtest.h>

#include "platform/foundation/url.h"
#include "platform/ui/application_main.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/sdk_facade.h"
#include "sdk/core/startup_notice.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using namespace sdk;
using core_testing::CoreTest;
using platform::Dict;
using platform::Error;
using platform::Value;

class CoreEntryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }
  // Logged in as a guest through the core's own flow.
  void logIn() {
    setGuestAutoLogin(true);
    finishInit();
    core()->login();
    AccountStore::setCurrent(makeAccount("u1", "guest1", "tk1"));
    server->succeed("guest");
    settle();
    ASSERT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  }
  // A page class for `kind` that records the parameters it was opened with.
  void recordPages(PageKind kind) {
    PageRouter::registerPage(kind, [this, kind] {
      opened.push_back({static_cast<int>(kind), Value()});
      return std::make_shared<SdkPage>();
    });
  }
  std::vector<std::pair<int, Value>> opened;
};

TEST_F(CoreEntryTest, StopServiceNoticeClosesTheGateForTheFourGameCalls) {
  logIn();
  record = {};
  Dict notice;
  auto map = strings().keyMapStartupNotice.entries();
  notice.set(map["kindName"].textOr(), Value(key(strings().noticeKindName3)));
  notice.set(map["link"].textOr(), Value("https://example.test/stop"));
  StartupNoticeRunner::runNotices(StartupNotice::listFrom(Value(platform::List{Value(notice)})), 0, nullptr);
  EXPECT_TRUE(config().serviceStopped());
  EXPECT_EQ(core()->delegate(), nullptr);

  // The game's delegate is back, but the gate holds: nothing reaches the core.
  SdkFacade::setDelegate(delegate);
  EXPECT_EQ(core()->delegate(), delegate);
  std::size_t calls = server->calls.size();
  SdkFacade::pay("o", "p", "1.00", "d", "z", "o", "r", "n", "1");
  SdkFacade::reportRole("z", "zone", "r", "n", "1", {});
  SdkFacade::logout();
  SdkFacade::login();
  settle();
  EXPECT_EQ(server->calls.size(), calls);
  EXPECT_TRUE(record.pays.empty());
  EXPECT_TRUE(record.roles.empty());
  EXPECT_EQ(record.logouts, 0);
  EXPECT_TRUE(record.logins.empty());
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  // The URL entry is not gated.
  EXPECT_TRUE(SdkFacade::handleOpenUrl(key(strings().sdkSchemePrefix) + "://anything", {}, Value()));
}

TEST_F(CoreEntryTest, LoginStateTable) {
  setGuestAutoLogin(true);
  // Before init: requested, nothing sent.
  core()->login();
  EXPECT_EQ(config().loginState(), sdk::LoginState::WaitingForInit);
  EXPECT_EQ(server->count("guest"), 0);
  // Init ends: the login starts by itself.
  core()->registerInitObserver();
  finishInit();
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggingIn);
  EXPECT_EQ(server->count("guest"), 1);
  // Asked again while logging in: only logged.
  core()->login();
  EXPECT_EQ(server->count("guest"), 1);
  AccountStore::setCurrent(makeAccount("u1", "guest1", "tk1"));
  server->succeed("guest");
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  ASSERT_EQ(record.logins.size(), 1u);
  // While logged in: the same account again at once, no request.
  core()->login();
  ASSERT_EQ(record.logins.size(), 2u);
  EXPECT_EQ(record.logins[1], record.logins[0]);
  EXPECT_EQ(server->calls.size(), 2u);  // init and one guest login
}

TEST_F(CoreEntryTest, FailedTokenLoginFallsThroughToGuestLogin) {
  setGuestAutoLogin(true);
  AccountStore::setCurrent(makeAccount("u0", "old", "expired"));
  finishInit();
  core()->login();
  ASSERT_EQ(server->count("token"), 1);
  server->fail("token", Error{"Server", 7, "expired", {}});
  EXPECT_EQ(AccountStore::current(), nullptr);
  EXPECT_EQ(server->count("guest"), 1);
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggingIn);
}

TEST_F(CoreEntryTest, FailedTokenLoginFallsThroughToTheLoginPage) {
  recordPages(PageKind::LoginHome);
  recordPages(PageKind::SavedAccounts);
  auto saved = makeAccount("u0", "old", "expired");
  AccountStore::saveAccount(saved);
  AccountStore::setCurrent(saved);
  finishInit();
  core()->login();
  server->fail("token", Error{"Server", 7, "expired", {}});
  settle();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, static_cast<int>(PageKind::SavedAccounts));
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);  // no indicator left over the login page
}

TEST_F(CoreEntryTest, FailedGuestLoginLetsTheNextLoginStartAgain) {
  setGuestAutoLogin(true);
  finishInit();
  core()->login();
  settle();
  EXPECT_NE(LoadingView::globalLoading(), nullptr);
  server->fail("guest", Error{"Server", 42, "no guests today", {}});
  settle();
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_NE(messageOf(alerts()[0]).find("no guests today"), std::string::npos);
  EXPECT_NE(messageOf(alerts()[0]).find("42"), std::string::npos);
  core()->login();
  EXPECT_EQ(server->count("guest"), 2);
}

TEST_F(CoreEntryTest, PayFromTheGameWhileLoggedOutAnswersFalseAndShowsNothing) {
  bool started = false;
  CoreServices::shared().startPayment = [&](const PayRequest&, bool) { started = true; };
  SdkFacade::pay("", "", "", "", "", "", "", "", "");
  settle();
  EXPECT_EQ(record.pays, std::vector<bool>{false});
  EXPECT_FALSE(started);
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

TEST_F(CoreEntryTest, PaymentOutcomesReachTheGameOnlyWhenTheGameStartedThem) {
  logIn();
  std::vector<std::pair<PayRequest, bool>> started;
  CoreServices::shared().startPayment = [&](const PayRequest& r, bool web) { started.push_back({r, web}); };
  SdkFacade::pay("o1", "p1", "30.00", "d", "z", "o1", "r", "n", "1");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first.amount, Text("30.00"));
  EXPECT_FALSE(started[0].second);
  core()->onPaySucceeded(false, started[0].first);
  EXPECT_EQ(record.pays, std::vector<bool>{true});

  record = {};
  for (auto outcome : {0, 1, 2}) {
    core()->pay(PayRequest{}, true);
    if (outcome == 0) core()->onPaySucceeded(true, PayRequest{});
    if (outcome == 1) core()->onPayFailed(true, "declined");
    if (outcome == 2) core()->onPayCancelled(true);
  }
  EXPECT_TRUE(record.pays.empty());
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
}

TEST_F(CoreEntryTest, WithoutAPaymentFlowAPaymentFailsAtOnce) {
  logIn();
  core()->pay(PayRequest{}, false);
  EXPECT_EQ(record.pays, std::vector<bool>{false});
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
}

TEST_F(CoreEntryTest, RoleReportWithABlankFieldIsRefusedWithAnAlertOnly) {
  logIn();
  std::string blanks[] = {"", " ", " \n\t "};
  for (int field = 0; field < 5; ++field) {
    RoleInfo role;
    role.zoneId = "z";
    role.zoneName = "Zone";
    role.roleId = "r";
    role.roleName = "Name";
    role.roleLevel = "3";
    Text* fields[] = {&role.zoneId, &role.zoneName, &role.roleId, &role.roleName, &role.roleLevel};
    *fields[field] = field == 0 ? Text() : Text(blanks[field % 3]);
    core()->reportRole(role);
    settle();
  }
  EXPECT_EQ(server->count("role"), 0);
  EXPECT_TRUE(record.roles.empty());
  auto shown = alerts();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(messageOf(shown[0]), key(texts().txtRoleInfoIncomplete));

  // A whole record goes to the server; roleExtra is not tested.
  SdkFacade::reportRole("z", "Zone", "r", "Name", "3", {});
  ASSERT_EQ(server->count("role"), 1);
  server->succeed("role");
  EXPECT_EQ(record.roles, std::vector<bool>{true});
}

TEST_F(CoreEntryTest, RoleReportWhileLoggedOutAnswersFalse) {
  SdkFacade::reportRole("z", "Zone", "r", "Name", "3", {});
  EXPECT_EQ(record.roles, std::vector<bool>{false});
  EXPECT_EQ(server->count("role"), 0);
}

TEST_F(CoreEntryTest, LogoutHidesItsIndicatorWithOrWithoutOnLogout) {
  for (bool handles : {true, false}) {
    logIn();
    record = {};
    if (!handles) delegate->onLogout = nullptr;
    core()->logout();
    EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
    EXPECT_EQ(AccountStore::current(), nullptr);
    auto window = Presenter::shared().mainWindow();
    ASSERT_NE(window, nullptr);
    auto hasIndicator = [&] {
      for (auto& v : window->subviews())
        if (std::dynamic_pointer_cast<LoadingView>(v)) return true;
      return false;
    };
    turn();
    if (handles) {  // without onLogout it may be gone on this turn already
      EXPECT_TRUE(hasIndicator());
    }
    settle();
    EXPECT_FALSE(hasIndicator()) << handles;
    EXPECT_EQ(record.logouts, handles ? 1 : 0);
    delegate->onLogout = [this] { ++record.logouts; };
    config().setInitState(sdk::InitState::NotStarted);
  }
}

TEST_F(CoreEntryTest, RefusedReloginThroughTheServerHostLogsOut) {
  logIn();
  SdkCore::Host host;
  host.logout();
  settle();
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
  EXPECT_EQ(record.logouts, 1);
}

TEST_F(CoreEntryTest, OwnSchemeUrls) {
  std::vector<std::string> dispatched;
  bool integrationsAsked = false;
  CoreServices::shared().scriptAction = [&](const std::string& action, const std::string&) {
    dispatched.push_back(action);
  };
  CoreServices::shared().openUrl = [&](const std::string&, const Dict&, const Value&) {
    integrationsAsked = true;
    return false;
  };
  const std::string scheme = key(strings().sdkSchemePrefix);
  // An ordinary action runs at once; the integrations are not asked.
  EXPECT_TRUE(core()->handleOpenUrl(scheme + "://closePage", {}, Value()));
  EXPECT_EQ(dispatched, std::vector<std::string>{"closePage"});
  EXPECT_FALSE(integrationsAsked);

  // Deleting the account or resetting purchases waits for the player.
  for (auto* entry : {&strings().actDeleteAccount, &strings().actResetPurchases}) {
    std::string action = key(*entry);
    dispatched.clear();
    EXPECT_TRUE(core()->handleOpenUrl(scheme + "://" + action + "?x=1", {}, Value()));
    settle();
    EXPECT_TRUE(dispatched.empty());
    ASSERT_EQ(alerts().size(), 1u);
    tapTopAlert(1);  // cancel
    EXPECT_TRUE(dispatched.empty());
    EXPECT_TRUE(core()->handleOpenUrl(scheme + "://" + action, {}, Value()));
    settle();
    tapTopAlert(0);  // confirm
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(dispatched[0], action);
  }

  // Any other scheme is the integrations' question; with none claiming it the answer is false.
  EXPECT_FALSE(SdkFacade::handleOpenUrl("https://example.test/", {}, Value()));
  EXPECT_TRUE(integrationsAsked);
  CoreServices::shared().openUrl = nullptr;
  EXPECT_FALSE(SdkFacade::handleOpenUrl("other://x", {}, Value()));
}

TEST_F(CoreEntryTest, LaunchUrlComesFromTheContextsBeforeTheOptions) {
  Dict options;
  options.set(platform::ui::kLaunchOptionsUrlKey, Value("game://from-options"));
  core()->handleLaunch(options, Value());
  EXPECT_EQ(config().launchUrl(), Text("game://from-options"));
  core()->handleLaunch(options, Value(platform::List{Value("game://from-context")}));
  EXPECT_EQ(config().launchUrl(), Text("game://from-context"));
}

TEST_F(CoreEntryTest, UserCenterWithParamOnlyWhileLoggedIn) {
  recordPages(PageKind::UserCenter);
  core()->openUserCenterWithParam("abc");
  settle();
  EXPECT_TRUE(opened.empty());
  logIn();
  core()->openUserCenterWithParam("abc");
  settle();
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(CoreEntryTest, ServerTextAnswersTheFirstResultOrTheError) {
  std::vector<std::pair<std::string, Text>> got;
  auto keep = [&](const std::string& r, const Text& e) { got.push_back({r, e}); };
  for (int i = 0; i < 3; ++i) core()->requestServerText("a", "b", "item", keep);
  ASSERT_EQ(server->count("text"), 3);
  server->calls[0].success(
      Dict{{key(strings().keyResultList), Value(platform::List{Value("first"), Value("x")})}});
  server->calls[1].success(Dict{});
  server->calls[2].failure(Error{"Server", 5, "nope", {}});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<std::string, Text>{"first", std::nullopt}));
  EXPECT_EQ(got[1], (std::pair<std::string, Text>{"", std::nullopt}));
  EXPECT_EQ(got[2], (std::pair<std::string, Text>{"", Text("nope")}));
}

}  // namespace
