// The core's entry points in virtual time: the facade's gate, the login state table, pay and the
// role report from the game, payment outcomes, logout, the SDK's own URL scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "platform/foundation/url.h"
#include "platform/ui/application_main.h"
#include "platform/ui/render.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/sdk_facade.h"
#include "sdk/core/startup_notice.h"
#include "sdk/integrations/adapter_registry.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/core/core_fixture.h"

namespace {

using namespace sdk;
using core_testing::CoreTest;
using platform::Dict;
using platform::Error;
using platform::Value;

// Adds page recording and a ready-made guest login to the core fixture. Page registrations live in
// the router, outside the fixture, so they are reset on both sides of each test.
class CoreEntryTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    PageRouter::resetForTesting();
  }
  void TearDown() override {
    // The page factories made by recordPages capture the fixture, so they are removed before it is
    // torn down.
    PageRouter::resetForTesting();
    CoreTest::TearDown();
  }
  // Logged in as a guest through the core's own flow.
  void logIn() {
    // Guest auto login is what makes login send a "guest" request without showing a login page
    // first. Each later step needs the one before it: init must be done, then login records the
    // request, and only then can it be answered.
    setGuestAutoLogin(true);
    finishInit();
    core()->login();
    // The fake server stores no account, so the test puts one in place before the answer; the
    // success handling then finds a current account with an id and a token.
    AccountStore::setCurrent(makeAccount("u1", "guest1", "tk1"));
    server->succeed("guest");
    settle();
    ASSERT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  }
  // A page class for `kind` that records each page it makes (the router gives the page its
  // parameter after making it: read it from `pages`).
  void recordPages(PageKind kind) {
    // The factory runs when the router opens a page of this kind, so an entry in opened or pages
    // means that a page was really asked for, not just that its kind was registered.
    PageRouter::registerPage(kind, [this, kind] {
      opened.push_back({static_cast<int>(kind), Value()});
      pages.push_back(std::make_shared<SdkPage>());
      return pages.back();
    });
  }
  // The Value of each pair stays empty, because the parameter is not known yet when the page is
  // made. Only the kind is of use here.
  std::vector<std::pair<int, Value>> opened;
  std::vector<std::shared_ptr<SdkPage>> pages;
};

// Every message as it is logged, on the calling thread.
class LineCapture : public LogDestination {
 public:
  // Lines are delivered synchronously, so a count taken right after a step already includes that
  // step, and the lowest level lets no line be filtered out.
  LineCapture() {
    setAsynchronous(false);
    setMinLevel(LogLevel::kVerbose);
  }
  std::string send(unsigned, const std::string& message, const std::string&, const std::string&,
                   const std::string&, unsigned, long) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(message);
    return message;
  }
  // Counts whole lines that are exactly equal: a line that merely contains the text is not
  // counted.
  int count(const std::string& line) {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(CoreEntryTest, TheCoresStepsWriteTheirLines) {
  auto capture = std::make_shared<LineCapture>();
  // Added before logIn, because the init and login lines are written during it.
  Log::addDestination(capture);
  logIn();
  SdkFacade::pay("o1", "p1", "30.00", "d", "z", "o1", "r", "n", "1");
  // The recorder never answers the order, so the end of the payment is reported to the core by
  // hand.
  core()->onPaySucceeded(false, PayRequest{});
  Dict notice;
  // The map gives the name under which the deployment's answer stores each record field. Building
  // the notice through it keeps the test valid whatever those names are.
  auto map = strings().keyMapStartupNotice.entries();
  notice.set(map["kindName"].textOr(), Value(key(strings().noticeKindName0)));
  StartupNoticeRunner::runNotices(StartupNotice::listFrom(Value(platform::List{Value(notice)})), 0, nullptr);
  // The log outlives this test, so the destination is taken out again before the checks.
  Log::removeDestination(capture);

  // The texts are the deployment's; each step's own entry must have written its line once.
  struct Case {
    const char* step;
    const Text& entry;
  };
  const Case cases[] = {
      {"init sent", strings().logCoreInitStart}, {"init answered", strings().logCoreInitDone},
      {"login asked", strings().logCoreLogin},   {"login started", strings().logCoreLoginStart},
      {"logged in", strings().logCoreLoggedIn},  {"pay asked", strings().logCorePay},
      {"paid", strings().logCorePaySucceeded},   {"log notice", strings().logNoticeText},
  };
  for (const auto& c : cases) {
    // An entry without text could not be told apart from other empty lines, so it fails here
    // before the count is read.
    ASSERT_TRUE(c.entry && !c.entry->empty()) << c.step;
    // Exactly one: a step that writes its line twice fails just like one that writes none.
    EXPECT_EQ(capture->count(*c.entry), 1) << c.step;
  }
}

// All the cases run on the same core, each through a whole login and logout, so anything a case
// leaves behind would show up in the next one.
TEST_F(CoreEntryTest, TheLoginEndsWithItsNoticePageTheToastAndTheBall) {
  struct Case {
    const char* label;
    std::string noticeUrl;  // empty: the answer has none
    bool ball;
  };
  const Case cases[] = {
      {"notice and ball", "https://n.test/after-login", true},
      {"neither", "", false},
      {"blank notice", "   ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    recordPages(PageKind::Notice);
    pages.clear();
    setGuestAutoLogin(true);
    // Init is run only if it is not done yet. A case that finds it done from the round before goes
    // straight to login.
    if (config().initState() != sdk::InitState::Done) finishInit();
    auto f = std::make_shared<FeatureConfig>(*config().featureConfig());
    f->floatingBall = std::make_shared<FloatingBallConfig>();
    // Copying the feature config copies only the pointer to the ball's settings, so a new object
    // was made above instead of switching the flag in one that the old config shares.
    f->floatingBall->enabled = c.ball;
    config().setFeatureConfig(f);
    core()->login();
    AccountStore::setCurrent(makeAccount("u1", "guest1", "tk1"));
    Dict answer;
    // An empty case leaves the key out of the answer altogether, while the blank case does send
    // its three spaces, so a missing and a blank address are both covered.
    if (!c.noticeUrl.empty()) answer.set(key(strings().keyLoginNoticeUrl), Value(c.noticeUrl));
    server->succeed("guest", answer);
    // One turn rather than settle, so that the toast is looked for before it has had time to fade.
    turn();
    ASSERT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
    // For "   " isBlank is true, so opens is false and no page may be made; for the real address
    // exactly one is expected.
    bool opens = !platform::isBlank(std::string_view(c.noticeUrl));
    ASSERT_EQ(pages.size(), opens ? 1u : 0u);
    if (opens) {
      EXPECT_EQ(pages[0]->pageParam(), Value(c.noticeUrl));
    }
    EXPECT_TRUE(platform::ui::Automation::findByText(str(texts().txtLoginSuccess)));
    EXPECT_EQ(FloatingBall::shared()->ballWindow() != nullptr, c.ball);
    // Logged out again for the next case, with nothing left on screen.
    core()->logout();
    settle();
    // Login put up the ball as well as any page, so it is hidden separately from closing the
    // windows.
    FloatingBall::hide();
    Presenter::shared().closeAllWindows();
    settle();
  }
}

// The notice runs without a login or an init, so the page can only come from the notice itself.
TEST_F(CoreEntryTest, ABindPhoneNoticeOpensThePageWithItsForcedFlag) {
  recordPages(PageKind::BindPhone);
  for (bool forced : {true, false}) {
    // Cleared in each round, so the size check below counts the page of this round alone.
    pages.clear();
    Dict notice;
    auto map = strings().keyMapStartupNotice.entries();
    notice.set(map["kindName"].textOr(), Value(key(strings().noticeKindName6)));
    notice.set(map["forced"].textOr(), Value(forced));
    StartupNoticeRunner::runNotices(StartupNotice::listFrom(Value(platform::List{Value(notice)})), 0,
                                    nullptr);
    settle();
    ASSERT_EQ(pages.size(), 1u) << forced;
    const auto* param = pages[0]->pageParam().list();
    ASSERT_TRUE(param && param->size() == 2u) << forced;
    // The flag arrives as a number, 1 or 0. The fallback of -1 makes a value that is not a number
    // fail in both rounds; a fallback of 0 would let it pass as not forced.
    EXPECT_EQ((*param)[0].intOr(-1), forced ? 1 : 0);
    EXPECT_EQ((*param)[1], Value(std::string()));  // no web view to reload
    Presenter::shared().closeAllWindows();
    settle();
  }
}

TEST_F(CoreEntryTest, APaidOrderReachesTheAnalyticsAndTheRewardedAdCarriesTheAccountAndTag) {
  std::vector<std::pair<std::string, AdapterArgs>> calls;
  // Registers an adapter class with a single class operation that stores its name and arguments.
  // The operation writes to the local calls by reference, which is why the registry is reset
  // before the test returns.
  auto recording = [&](const Text& className, const char* operation, std::size_t count) {
    auto cls = std::make_shared<AdapterClass>(str(className));
    cls->classOperation(operation, count, [&calls, operation](const AdapterArgs& args) {
      calls.push_back({operation, args});
      return Value();
    });
    ASSERT_TRUE(AdapterRegistry::registerClass(cls));
  };
  recording(strings().adapterFacebookClass, "logPurchaseEvent", 3);
  // The ads adapter is reached through its shared instance.
  auto ads = std::make_shared<AdapterClass>(str(strings().adapterAdsClass));
  // The instance is handed out by the "shared" class operation, which takes no arguments, and the
  // rewarded ad is then an operation on that instance rather than on the class.
  auto instance = std::make_shared<AdapterInstance>(ads);
  ads->classOperation("shared", 0, [&](const AdapterArgs&) { return Value(instance); });
  ads->instanceOperation("showRewardedAd", 2, [&](AdapterInstance&, const AdapterArgs& args) {
    calls.push_back({"showRewardedAd", args});
    return Value();
  });
  ASSERT_TRUE(AdapterRegistry::registerClass(ads));
  logIn();
  auto f = std::make_shared<FeatureConfig>(*config().featureConfig());
  f->facebookEnabled = true;
  config().setFeatureConfig(f);
  auto keys = std::make_shared<IntegrationKeys>();
  keys->facebookPurchaseSwitch = "on";
  config().setIntegrationKeys(keys);

  PayRequest paid;
  paid.serverOrderId = "SO-1";
  paid.currency = "USD";
  paid.amount = "4.99";
  core()->onPaySucceeded(false, paid);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "logPurchaseEvent");
  // The arguments are compared in order: server order id, currency, amount. The amount starts as
  // the text "4.99" in the request and must arrive as the number 4.99.
  EXPECT_EQ(calls[0].second, (AdapterArgs{Value("SO-1"), Value("USD"), Value(4.99)}));

  calls.clear();
  core()->showRewardedAd(Text("chest"), nullptr);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].second.size(), 2u);
  // The first argument is JSON text that carries the user id of the account logIn set and the tag
  // passed in. The second argument is only required to be present.
  Value data = Value::parseJson(calls[0].second[0].textOr());
  EXPECT_EQ(data[key(strings().keyAdUserId)], Value("u1"));
  EXPECT_EQ(data[key(strings().keyAdTag)], Value("chest"));
  // The registered operations refer to locals of this test, so they must not stay in the registry
  // after it.
  AdapterRegistry::resetForTesting();
}

TEST_F(CoreEntryTest, StopServiceNoticeClosesTheGateForTheFourGameCalls) {
  logIn();
  // Drops the login that logIn reported, so the checks below see only what happens after the
  // notice.
  record = {};
  Dict notice;
  auto map = strings().keyMapStartupNotice.entries();
  notice.set(map["kindName"].textOr(), Value(key(strings().noticeKindName3)));
  notice.set(map["link"].textOr(), Value("https://example.test/stop"));
  StartupNoticeRunner::runNotices(StartupNotice::listFrom(Value(platform::List{Value(notice)})), 0, nullptr);
  EXPECT_TRUE(config().serviceStopped());
  // The notice also detaches the game's delegate. It is put back below so that silence is proved
  // by the gate, not by a missing receiver.
  EXPECT_EQ(core()->delegate(), nullptr);

  // The game's delegate is back, but the gate holds: nothing reaches the core.
  SdkFacade::setDelegate(delegate);
  EXPECT_EQ(core()->delegate(), delegate);
  // Taken after the notice, so any request sent by the four calls would raise the count.
  std::size_t calls = server->calls.size();
  SdkFacade::pay("o", "p", "1.00", "d", "z", "o", "r", "n", "1");
  SdkFacade::reportRole("z", "zone", "r", "n", "1", {});
  SdkFacade::logout();
  SdkFacade::login();
  settle();
  EXPECT_EQ(server->calls.size(), calls);
  // A gated call is not answered with false either; the game hears nothing at all. That differs
  // from pay and reportRole while logged out, which do answer false.
  EXPECT_TRUE(record.pays.empty());
  EXPECT_TRUE(record.roles.empty());
  EXPECT_EQ(record.logouts, 0);
  EXPECT_TRUE(record.logins.empty());
  // The logout was stopped as well: the state is still the one logIn left.
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedIn);
  // The URL entry is not gated.
  EXPECT_TRUE(SdkFacade::handleOpenUrl(key(strings().sdkSchemePrefix) + "://anything", {}, Value()));
}

// Follows one login from WaitingForInit through LoggingIn to LoggedIn and asks for it again in the
// last two states. Just one guest request may come out of all these calls.
TEST_F(CoreEntryTest, LoginStateTable) {
  setGuestAutoLogin(true);
  // Before init: requested, nothing sent.
  core()->login();
  EXPECT_EQ(config().loginState(), sdk::LoginState::WaitingForInit);
  EXPECT_EQ(server->count("guest"), 0);
  // Init ends: the login starts by itself.
  core()->registerInitObserver();
  // The observer registered above has to be in place before this, since it is what turns the end
  // of init into the start of the waiting login.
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
  // The repeated success carries the same dictionary as the first, so a game may ask again to get
  // its account.
  EXPECT_EQ(record.logins[1], record.logins[0]);
  EXPECT_EQ(server->calls.size(), 2u);  // init and one guest login
}

TEST_F(CoreEntryTest, FailedTokenLoginFallsThroughToGuestLogin) {
  setGuestAutoLogin(true);
  // A current account with a token makes login begin with the token request instead of the guest
  // one.
  AccountStore::setCurrent(makeAccount("u0", "old", "expired"));
  finishInit();
  core()->login();
  ASSERT_EQ(server->count("token"), 1);
  server->fail("token", Error{"Server", 7, "expired", {}});
  // The refused account is dropped before the guest request goes out. Both belong to one login
  // attempt, so the state stays LoggingIn and the game need not ask again.
  EXPECT_EQ(AccountStore::current(), nullptr);
  EXPECT_EQ(server->count("guest"), 1);
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggingIn);
}

TEST_F(CoreEntryTest, FailedTokenLoginFallsThroughToTheLoginPage) {
  // Both possible pages are recorded, so that opening the wrong one, or both, is seen. Guest auto
  // login is not turned on here, which leaves a page as the next step.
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
  // The failed token clears the current account but not the saved list, and with a saved account
  // the list page is chosen over the login home page.
  EXPECT_EQ(opened[0].first, static_cast<int>(PageKind::SavedAccounts));
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);  // no indicator left over the login page
}

TEST_F(CoreEntryTest, FailedGuestLoginLetsTheNextLoginStartAgain) {
  setGuestAutoLogin(true);
  finishInit();
  core()->login();
  settle();
  // The indicator stays up for as long as the request is unanswered, even after everything else
  // has come to rest.
  EXPECT_NE(LoadingView::globalLoading(), nullptr);
  server->fail("guest", Error{"Server", 42, "no guests today", {}});
  settle();
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
  // The state has to go back to LoggedOut, because a login asked for in LoggingIn is only logged
  // and the player would be stuck.
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_NE(messageOf(alerts()[0]).find("no guests today"), std::string::npos);
  // The alert shows the server's code next to its message.
  EXPECT_NE(messageOf(alerts()[0]).find("42"), std::string::npos);
  core()->login();
  EXPECT_EQ(server->count("guest"), 2);
}

TEST_F(CoreEntryTest, WithoutALoginMethodNoEmptyLoginPageAndTheNextLoginRunsAgain) {
  recordPages(PageKind::LoginHome);
  recordPages(PageKind::SavedAccounts);
  finishInit();
  setLoginMethods({});
  // The second round shows that the first one put the state back; had it stayed in LoggingIn,
  // there would be no second alert.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    core()->login();
    settle();
    EXPECT_TRUE(opened.empty()) << attempt;
    EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut) << attempt;
    ASSERT_EQ(alerts().size(), 1u) << attempt;
    EXPECT_EQ(messageOf(alerts()[0]), str(texts().txtNoLoginMethod));
    // Closes the alert, so that the next round again finds exactly one.
    tapTopAlert(0);
  }
  // One method is enough for the page, and so are saved accounts, whatever the methods.
  setLoginMethods({key(strings().keyPhone)});
  core()->login();
  settle();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, static_cast<int>(PageKind::LoginHome));
  EXPECT_TRUE(alerts().empty());
  Presenter::shared().closeAllWindows();
  settle();
  // Set by hand so that the next login starts from LoggedOut, whatever state closing the page has
  // left.
  config().setLoginState(sdk::LoginState::LoggedOut);
  setLoginMethods({});
  // With no method enabled, this saved account is the only reason for a page to open.
  AccountStore::saveAccount(makeAccount("u1", "one", "t1"));
  core()->login();
  settle();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1].first, static_cast<int>(PageKind::SavedAccounts));
}

TEST_F(CoreEntryTest, PayFromTheGameWhileLoggedOutAnswersFalseAndShowsNothing) {
  SdkFacade::pay("o1", "p1", "30.00", "d", "z", "o1", "r", "n", "1");
  settle();
  EXPECT_EQ(record.pays, std::vector<bool>{false});
  EXPECT_TRUE(orders->orders.empty());
  // The refusal comes before the payment flow is entered: no request is held and no order was
  // asked for, yet the game still gets its single false.
  EXPECT_FALSE(PayManager::shared()->currentRequest());
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

TEST_F(CoreEntryTest, PaymentOutcomesReachTheGameOnlyWhenTheGameStartedThem) {
  logIn();
  SdkFacade::pay("o1", "p1", "30.00", "d", "z", "o1", "r", "n", "1");
  // The flow asks the server for an order with the game's request as it stands.
  ASSERT_EQ(orders->orders.size(), 1u);
  EXPECT_FALSE(orders->orders[0].web);
  // The nine strings are matched to fields by position. The sixth is extraInfo; it is "o1" here
  // just like the first, the game's order id.
  PayRequest expected;
  expected.gameOrderId = "o1";
  expected.productId = "p1";
  expected.amount = "30.00";
  expected.productDesc = "d";
  expected.zoneId = "z";
  expected.extraInfo = "o1";
  expected.roleId = "r";
  expected.roleName = "n";
  expected.roleLevel = "1";
  // The whole dictionary is compared, so a field that is added, lost or renamed on the way to the
  // server fails the test.
  EXPECT_EQ(Value(orders->orders[0].params), Value(mapping::toDictionary(expected)));
  EXPECT_FALSE(PayManager::shared()->webInitiated());
  // The first argument says whether the payment was started from the web; false means that the
  // game started it and has to be told.
  core()->onPaySucceeded(false, expected);
  EXPECT_EQ(record.pays, std::vector<bool>{true});

  record = {};
  for (auto outcome : {0, 1, 2}) {
    // The true marks the payment as started from the web. Each of the three rounds ends it in a
    // different way, and none of them may reach the delegate.
    core()->pay(PayRequest{}, true);
    if (outcome == 0) core()->onPaySucceeded(true, PayRequest{});
    if (outcome == 1) core()->onPayFailed(true, "declined");
    if (outcome == 2) core()->onPayCancelled(true);
  }
  EXPECT_TRUE(record.pays.empty());
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
}

TEST_F(CoreEntryTest, APaymentTheFlowRefusesFailsAtOnce) {
  logIn();
  // A request with no field filled in. Here the player is logged in, so it gets past the core and
  // is the payment flow that turns it down, before any order is created.
  core()->pay(PayRequest{}, false);
  settle();
  // The false comes without the test reporting an outcome, so the core must act on the refusal
  // itself.
  EXPECT_EQ(record.pays, std::vector<bool>{false});
  EXPECT_EQ(LoadingView::globalLoading(), nullptr);
  EXPECT_TRUE(orders->orders.empty());
}

TEST_F(CoreEntryTest, RoleReportWithABlankFieldIsRefusedWithAnAlertOnly) {
  logIn();
  std::string blanks[] = {"", " ", " \n\t "};
  // One field is spoiled in each round. Field 0 has no value at all; fields 1 to 4 take
  // blanks[field % 3], that is " ", " \n\t ", "" and " ". The role is rebuilt every time, so the
  // other four are always good.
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
  // The game gets no false for an incomplete role; the alert is the only sign of it.
  EXPECT_TRUE(record.roles.empty());
  auto shown = alerts();
  // No alert is dismissed in the loop, so five on screen means one for each blank field.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(messageOf(shown[0]), key(texts().txtRoleInfoIncomplete));

  // A whole record goes to the server; roleExtra is not tested.
  SdkFacade::reportRole("z", "Zone", "r", "Name", "3", {});
  ASSERT_EQ(server->count("role"), 1);
  server->succeed("role");
  // The game hears of the report only now, after the server's answer.
  EXPECT_EQ(record.roles, std::vector<bool>{true});
}

// The counterpart of the blank field: here the game does get a false, and no request is sent.
TEST_F(CoreEntryTest, RoleReportWhileLoggedOutAnswersFalse) {
  SdkFacade::reportRole("z", "Zone", "r", "Name", "3", {});
  EXPECT_EQ(record.roles, std::vector<bool>{false});
  EXPECT_EQ(server->count("role"), 0);
}

TEST_F(CoreEntryTest, LogoutHidesItsIndicatorWithOrWithoutOnLogout) {
  for (bool handles : {true, false}) {
    logIn();
    record = {};
    // Plays a game that has not set the callback; logging out must still clear the account and
    // take the indicator away.
    if (!handles) delegate->onLogout = nullptr;
    core()->logout();
    EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
    EXPECT_EQ(AccountStore::current(), nullptr);
    auto window = Presenter::shared().mainWindow();
    ASSERT_NE(window, nullptr);
    // Looks only at the direct subviews of the main window, where the logout indicator is added.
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
    // Puts back the callback that the second round removed.
    delegate->onLogout = [this] { ++record.logouts; };
    // logIn runs init each time and answers a new "init" call, so the next round needs a core that
    // has not started.
    config().setInitState(sdk::InitState::NotStarted);
  }
}

TEST_F(CoreEntryTest, RefusedReloginThroughTheServerHostLogsOut) {
  logIn();
  // The host is made without being given a core, so its logout has to reach the shared one, whose
  // delegate then counts it.
  SdkCore::Host host;
  host.logout();
  settle();
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
  EXPECT_EQ(record.logouts, 1);
}

// The script bridge's host, recording which of its operations an action reached.
class RecordingScriptHost : public ScriptActionsHost {
 public:
  // Operation names in the order they were reached. Arguments are not kept, so tests can check
  // which operation ran but not with what.
  std::vector<std::string> calls;
  void openPasswordPage(const Value&) override { calls.push_back("openPasswordPage"); }
  void openBindPhonePage(const Value&, const Value&) override { calls.push_back("openBindPhonePage"); }
  void logout() override { calls.push_back("logout"); }
  void openLink(const std::string& link) override {
    calls.push_back("openLink");
    // As the core's own host does: the link goes to the core's openLink.
    if (followLinks) SdkCore::shared()->openLink(link);
  }
  // When off, a link is recorded and goes no further. When on, a nested link is followed level by
  // level, and each level adds another "openLink" entry.
  bool followLinks = false;
  void openUserCenter(const std::string&) override { calls.push_back("openUserCenter"); }
  void openUserCenterWithParam(const std::string&) override { calls.push_back("openUserCenterWithParam"); }
  void openNoticePage(const Value&) override { calls.push_back("openNoticePage"); }
  void resetPurchasesAndLogout() override { calls.push_back("resetPurchasesAndLogout"); }
  // The completion is never called, so the deletion stays pending after it has been recorded.
  void deleteAccount(std::function<void(const platform::Error*)>) override {
    calls.push_back("deleteAccount");
  }
  void payFromWeb(const WebPayRequest&) override { calls.push_back("payFromWeb"); }
  void shareLinkToFacebook(const std::string&) override { calls.push_back("shareLinkToFacebook"); }
  void sharePhotoToFacebook(const std::string&) override { calls.push_back("sharePhotoToFacebook"); }
  void openFacebookPage() override { calls.push_back("openFacebookPage"); }
  void bindFacebook(std::function<void(const std::string&)>) override { calls.push_back("bindFacebook"); }
  void openFacebookFriendFinder() override { calls.push_back("openFacebookFriendFinder"); }
};

TEST_F(CoreEntryTest, OwnSchemeUrls) {
  auto host = std::make_shared<RecordingScriptHost>();
  ScriptActions::setHost(host);
  // A reference to the host's list, so clearing it here clears what the host records into.
  auto& dispatched = host->calls;
  // A Facebook adapter that records the URLs the integration manager hands it.
  std::vector<std::string> integrationsAsked;
  auto facebook = std::make_shared<AdapterClass>(key(strings().adapterFacebookClass));
  // The second of the three arguments is the URL. The operation answers false on purpose, to show
  // at the end that the result of handleOpenUrl does not depend on it.
  facebook->classOperation("openUrl", 3, [&](const AdapterArgs& a) {
    integrationsAsked.push_back(a[1].textOr());
    return Value(false);
  });
  AdapterRegistry::registerClass(facebook);
  const std::string scheme = key(strings().sdkSchemePrefix);
  // An ordinary action runs at once; the integrations are not asked.
  EXPECT_TRUE(core()->handleOpenUrl(scheme + "://" + key(strings().actLogout), {}, Value()));
  EXPECT_EQ(dispatched, std::vector<std::string>{"logout"});
  EXPECT_TRUE(integrationsAsked.empty());

  // Deleting the account or resetting purchases waits for the player.
  const std::pair<const Text*, const char*> guarded[] = {
      {&strings().actDeleteAccount, "deleteAccount"},
      {&strings().actResetPurchases, "resetPurchasesAndLogout"}};
  for (auto [entry, operation] : guarded) {
    std::string action = key(*entry);
    dispatched.clear();
    // The query shows that the action is found by its name even when parameters follow it.
    EXPECT_TRUE(core()->handleOpenUrl(scheme + "://" + action + "?x=1", {}, Value()));
    settle();
    EXPECT_TRUE(dispatched.empty());
    ASSERT_EQ(alerts().size(), 1u);
    tapTopAlert(1);  // cancel
    EXPECT_TRUE(dispatched.empty());
    // The cancelled question is used up, so the URL is opened a second time to get one that can be
    // confirmed.
    EXPECT_TRUE(core()->handleOpenUrl(scheme + "://" + action, {}, Value()));
    settle();
    tapTopAlert(0);  // confirm
    EXPECT_EQ(dispatched, std::vector<std::string>{operation});
  }

  // Any other scheme is the integrations' question; the integration manager counts every URL it
  // is handed as handled, whatever its plug-ins answer.
  EXPECT_TRUE(SdkFacade::handleOpenUrl("https://example.test/", {}, Value()));
  // The list was never cleared, so this also proves that none of the own-scheme URLs above were
  // passed on to the integrations.
  EXPECT_EQ(integrationsAsked, std::vector<std::string>{"https://example.test/"});
}

// An own-scheme URL wrapped in actOpenLink links asks first however deep it sits, and the
// question names what will happen; the confirmed action is the one that was named. Each level
// is percent-encoded twice, since the query and then openLink decode it (once is enough for a
// link without escapes of its own, as in the first case).
TEST_F(CoreEntryTest, OutsideUrlsAskBeforeAnyActionHiddenInsideLinks) {
  auto host = std::make_shared<RecordingScriptHost>();
  host->followLinks = true;
  ScriptActions::setHost(host);
  const std::string scheme = key(strings().sdkSchemePrefix);
  auto wrap = [&](const std::string& inner, int levels) {
    // Each pass wraps the result of the last one. A ":" in the inner URL becomes "%3A" and then
    // "%253A"; reading the query turns it back into "%3A", and openLink into ":". With 0 levels
    // the URL is returned unchanged.
    std::string url = inner;
    for (int i = 0; i < levels; ++i)
      url = scheme + "://" + key(strings().actOpenLink) + "?" + key(strings().keyQueryLink) + "=" +
            platform::urlEncodeComponent(platform::urlEncodeComponent(url));
    return url;
  };
  {
    host->calls.clear();
    std::string url = scheme + "://" + key(strings().actOpenLink) + "?" + key(strings().keyQueryLink) + "=" +
                      scheme + "%3A%2F%2F" + key(strings().actDeleteAccount);
    EXPECT_TRUE(core()->handleOpenUrl(url, {}, Value()));
    settle();
    EXPECT_TRUE(host->calls.empty());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(messageOf(alerts().back()), key(texts().txtAskDeleteAccount));
    tapTopAlert(1);
    settle();
    EXPECT_TRUE(host->calls.empty());
  }
  // Being wrapped can be what calls for a question: actLogout runs at once at level 0 but asks at
  // level 1, while actDeleteAccount asks at 0, 1 and 3 levels alike.
  struct Case {
    const Text* action;
    int levels;
    const Text* question;  // null: runs at once
    const char* operation;
  } cases[] = {
      {&strings().actDeleteAccount, 0, &texts().txtAskDeleteAccount, "deleteAccount"},
      {&strings().actDeleteAccount, 1, &texts().txtAskDeleteAccount, "deleteAccount"},
      {&strings().actDeleteAccount, 3, &texts().txtAskDeleteAccount, "deleteAccount"},
      {&strings().actResetPurchases, 1, &texts().txtAskResetPurchases, "resetPurchasesAndLogout"},
      {&strings().actResetPurchases, 2, &texts().txtAskResetPurchases, "resetPurchasesAndLogout"},
      {&strings().actLogout, 0, nullptr, "logout"},
      {&strings().actLogout, 1, &texts().txtAskLogout, "logout"},
      {&strings().actOpenPasswordPage, 1, &texts().txtAskOpenPage, "openPasswordPage"},
      {&strings().actOpenFacebookPage, 2, &texts().txtAskFacebook, "openFacebookPage"},
      {&strings().actFriendFinder, 1, &texts().txtAskFacebook, "openFacebookFriendFinder"},
  };
  for (const Case& c : cases) {
    std::string url = wrap(scheme + "://" + key(*c.action) + "?x=1", c.levels);
    SCOPED_TRACE(url);
    host->calls.clear();
    EXPECT_TRUE(core()->handleOpenUrl(url, {}, Value()));
    settle();
    std::vector<std::string> ran;
    // Link steps are left out, so that only the action at the end of the chain is compared.
    for (const std::string& call : host->calls)
      if (call != "openLink") ran.push_back(call);
    if (!c.question) {
      EXPECT_TRUE(alerts().empty());
      EXPECT_EQ(ran, std::vector<std::string>{c.operation});
      continue;
    }
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(messageOf(alerts().back()), key(*c.question));
    tapTopAlert(1);  // cancel
    settle();
    // Not even an "openLink" may be recorded: the chain is looked through to its end before the
    // host is called.
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(core()->handleOpenUrl(url, {}, Value()));
    settle();
    tapTopAlert(0);  // confirm
    settle();
    // The confirmed action is run directly. Had the links been followed after the confirmation,
    // "openLink" entries would stand before it.
    EXPECT_EQ(host->calls, std::vector<std::string>{c.operation});
    EXPECT_TRUE(alerts().empty());
  }

  // Links nested deeper than any game sends are refused outright; a chain ending in a link of
  // another scheme opens it outside the app, as openLink does, without asking.
  host->calls.clear();
  // Nine levels are too many, while the three used above are accepted. The call still returns
  // true, so a refused URL counts as handled, but it shows no question and runs nothing.
  EXPECT_TRUE(core()->handleOpenUrl(wrap(scheme + "://" + key(strings().actDeleteAccount), 9), {}, Value()));
  settle();
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(host->calls.empty());
  EXPECT_TRUE(core()->handleOpenUrl(wrap("https://example.test/page", 2), {}, Value()));
  settle();
  EXPECT_TRUE(alerts().empty());
  // Two levels give two entries: the outer link hands the inner own-scheme one to the core, and
  // that one hands over the https address, where the chain ends.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"openLink", "openLink"}));
}

// An outside URL that would open a web page, which gets the player's token, on a host that is
// not the deployment's (webTrustedHosts, or the configured user center's) asks first and names
// the host; the deployment's own pages open at once.
TEST_F(CoreEntryTest, OutsideUrlsAskBeforeOpeningATokenPageOfAnotherSite) {
  auto host = std::make_shared<RecordingScriptHost>();
  ScriptActions::setHost(host);
  auto theme = StyleFactory::uiTheme();
  // The hosts are separated by a comma. The space and the capitals in the second one are
  // deliberate: other.sandbox.test below must still match it.
  theme->webTrustedHosts = Text("pages.sandbox.test, Other.Sandbox.Test");
  auto features = std::make_shared<FeatureConfig>(*config().featureConfig());
  // The copied feature config shares its service links with the old one, so they are copied too
  // before the address is changed, or created if there were none.
  auto links = features->serviceLinks ? std::make_shared<ServiceLinks>(*features->serviceLinks)
                                      : std::make_shared<ServiceLinks>();
  links->userCenterUrl = Text("https://center.sandbox.test/uc");
  features->serviceLinks = links;
  config().setFeatureConfig(features);
  const std::string scheme = key(strings().sdkSchemePrefix) + "://";
  const std::string center = scheme + key(strings().actOpenUserCenter) + "?url=";
  // A notice URL carries its page address under the key set by the theme, next to the notice kind.
  // The address is percent-encoded once, since only the query decodes it.
  const std::string notice = scheme + key(strings().actOpenNotice) + "?" + key(strings().keyQueryNoticeKind) +
                             "=" + key(strings().noticeKindValue) + "&" + key(theme->noticeUrlKey) + "=";
  // Builds the expected question by putting the host into the deployment's own text, so the test
  // does not depend on the wording.
  auto asked = [&](const std::string& site) {
    std::vector<Value> args = {Value(site)};
    return formatWithValues(key(texts().txtAskOpenSite), args);
  };
  // Hosts must match as a whole: center.sandbox.test.evil.test begins with the configured host and
  // still asks. A user center link without an address opens at once, because the configured one is
  // used.
  struct Case {
    std::string url;
    std::string askedHost;  // empty: opens at once
    const char* operation;
  } cases[] = {
      {center + "https://evil.test/uc", "evil.test", "openUserCenter"},
      {center + "http://evil.test/uc", "evil.test", "openUserCenter"},
      {center + "https://center.sandbox.test.evil.test/", "center.sandbox.test.evil.test", "openUserCenter"},
      {center + "https://center.sandbox.test/uc?tab=2", "", "openUserCenter"},
      {center + "https://pages.sandbox.test/x", "", "openUserCenter"},
      {center + "https://other.sandbox.test/x", "", "openUserCenter"},
      {scheme + key(strings().actOpenUserCenter), "", "openUserCenter"},  // the configured address
      {notice + "https%3A%2F%2Fevil.test%2Fn", "evil.test", "openNoticePage"},
      {notice + "https%3A%2F%2Fpages.sandbox.test%2Fn", "", "openNoticePage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    host->calls.clear();
    EXPECT_TRUE(core()->handleOpenUrl(c.url, {}, Value()));
    settle();
    if (c.askedHost.empty()) {
      EXPECT_TRUE(alerts().empty());
      EXPECT_EQ(host->calls, std::vector<std::string>{c.operation});
      continue;
    }
    // Nothing is opened while the question is on screen, so no page can load before the player
    // agrees.
    EXPECT_TRUE(host->calls.empty());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(messageOf(alerts().back()), asked(c.askedHost));
    tapTopAlert(1);  // cancel
    settle();
    EXPECT_TRUE(host->calls.empty());
    EXPECT_TRUE(core()->handleOpenUrl(c.url, {}, Value()));
    settle();
    tapTopAlert(0);  // confirm
    settle();
    EXPECT_EQ(host->calls, std::vector<std::string>{c.operation});
  }
}

TEST_F(CoreEntryTest, LaunchUrlComesFromTheContextsBeforeTheOptions) {
  Dict options;
  options.set(platform::ui::kLaunchOptionsUrlKey, Value("game://from-options"));
  core()->handleLaunch(options, Value());
  EXPECT_EQ(config().launchUrl(), Text("game://from-options"));
  // The options still hold their own URL here, so the result shows which source wins when both are
  // given.
  core()->handleLaunch(options, Value(platform::List{Value("game://from-context")}));
  EXPECT_EQ(config().launchUrl(), Text("game://from-context"));
}

TEST_F(CoreEntryTest, UserCenterWithParamOnlyWhileLoggedIn) {
  recordPages(PageKind::UserCenter);
  // The page kind is already being recorded, so an empty list afterwards means that the call was
  // ignored, not that it went unseen.
  core()->openUserCenterWithParam("abc");
  settle();
  EXPECT_TRUE(opened.empty());
  logIn();
  core()->openUserCenterWithParam("abc");
  settle();
  ASSERT_EQ(pages.size(), 1u);
  // The user center's address with the game's text put in by the deployment's format.
  auto links = config().featureConfig()->serviceLinks;
  // The configured address may be missing; the expected parameter is then the formatted part
  // alone.
  std::string expected =
      (links ? str(links->userCenterUrl) : std::string()) +
      formatWithValues(str(strings().fmtUserCenterParam), std::vector<Value>{Value("abc")});
  // Without a placeholder the game's text would be lost on both sides and the comparison below
  // would still hold, so the format itself is checked first.
  ASSERT_NE(str(strings().fmtUserCenterParam).find("%@"), std::string::npos);
  EXPECT_EQ(pages[0]->pageParam(), Value(expected));
  EXPECT_NE(pages[0]->pageParam().textOr().find("abc"), std::string::npos);
}

TEST_F(CoreEntryTest, ServerTextAnswersTheFirstResultOrTheError) {
  std::vector<std::pair<std::string, Text>> got;
  auto keep = [&](const std::string& r, const Text& e) { got.push_back({r, e}); };
  // All three requests stay pending at once and share the name "text", so they are answered by
  // index. No init or login runs in this test, which makes them entries 0 to 2.
  for (int i = 0; i < 3; ++i) core()->requestServerText("a", "b", "item", keep);
  ASSERT_EQ(server->count("text"), 3);
  server->calls[0].success(
      Dict{{key(strings().keyResultList), Value(platform::List{Value("first"), Value("x")})}});
  server->calls[1].success(Dict{});
  server->calls[2].failure(Error{"Server", 5, "nope", {}});
  ASSERT_EQ(got.size(), 3u);
  // Only the first item of the result list is passed on; "x" is dropped.
  EXPECT_EQ(got[0], (std::pair<std::string, Text>{"first", std::nullopt}));
  // An answer without a list is not an error: the text is empty and the error has no value. A
  // failure gives an empty text too, so a caller tells them apart by the error, which carries the
  // message but not the code 5.
  EXPECT_EQ(got[1], (std::pair<std::string, Text>{"", std::nullopt}));
  EXPECT_EQ(got[2], (std::pair<std::string, Text>{"", Text("nope")}));
}

}  // namespace
