// Renders every login and account page over a stand-in game, in English and Russian, on a phone
// in portrait and in landscape, to <build>/ui-screenshots/account-<page>-<language>-<orientation>.png
// for review, with the validation alerts the pages show. Each picture is also checked where the
// layout decides it: every control of the page lies inside its card, and none overlaps another.
#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "sdk/pages/account/credential_pages.h"
#include "sdk/pages/account/linked_account_page.h"
#include "sdk/pages/account/login_home_page.h"
#include "sdk/pages/account/phone_pages.h"
#include "sdk/pages/account/saved_accounts_page.h"
#include "tests/unit/sdk/pages/account/account_pages_fixture.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;

// One picture setup, a language with an orientation. `tag` and `orientationName` together form
// both the file name and the test name, so the pair must be unique: a repeated pair would
// overwrite the earlier pictures, and gtest rejects duplicate parameter names.
struct Shot {
  std::string language;  // device language
  std::string tag;
  int orientation;
  std::string orientationName;
};

// gtest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages, so it has to stay in the same namespace as Shot.
void PrintTo(const Shot& s, std::ostream* os) {
  *os << s.tag << "-" << s.orientationName;
}

// Built on TestWithParam instead of AccountPagesTest, so it carries its own window, delegate and
// opening helpers. Only the recording delegate and the login method table come from the shared
// fixture header.
class AccountPagesGallery : public ::testing::TestWithParam<Shot> {
 protected:
  void SetUp() override {
    // The bundle goes in first because the later steps depend on it: installAllLoginMethods reads
    // the string table and the theme to build its entries.
    ui_testing::useBundle(ui_testing::bothBundles().front(), GetParam().language);
    Application::shared().setStatusBarOrientation(GetParam().orientation);
    registerAccountPages();
    SdkConfig::shared().setHideCloseButton(false);
    account_pages_testing::installAllLoginMethods();
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->setBackgroundColor(Color::rgb(70, 140, 90));
    for (int i = 0; i < 8; ++i) {
      // The blocks step right by 90 and cycle through three heights, so block 4 sits at x 380, y
      // 150 (4 % 3 is 1, and 40 + 110 is 150).
      auto block = std::make_shared<View>(Rect{20.0 + i * 90, 40.0 + (i % 3) * 110, 50, 50});
      block->setBackgroundColor(Color::rgb(230, 180, 60));
      block->setCornerRadius(8);
      game_->addSubview(block);
    }
    game_->makeKeyAndVisible();
    delegate_ = std::make_shared<account_pages_testing::RecordingDelegate>();
  }
  void TearDown() override {
    // The SDK's pages go before the game window, and the bundle last, the reverse of the order in
    // SetUp.
    PageRouter::resetForTesting();
    game_.reset();
    ui_testing::tearDownBundle();
  }

  static void settle() { MainLoop::shared().runUntilIdle(); }

  // Writes the screen and checks that the controls of `page` lie in its card without overlaps.
  void shoot(const std::string& name, const SdkPagePtr& page, bool checkLayout = true) {
    // Work already queued runs first, then a second of loop time passes, and the settle after that
    // runs whatever the elapsed time made due. The picture therefore shows the page at rest.
    settle();
    // Past every fade and spring.
    MainLoop::shared().advance(1);
    settle();
    auto shot = Renderer::renderScreen(2);
    // A failed ASSERT returns from shoot alone; the test body goes on with the next page.
    ASSERT_TRUE(shot);
    std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
    platform::files::makeDirectories(dir);
    std::string file =
        dir + "/account-" + name + "-" + GetParam().tag + "-" + GetParam().orientationName + ".png";
    // An expectation and not an assertion, so the layout below is still checked when the picture
    // cannot be written.
    EXPECT_TRUE(shot->writePng(file)) << file;
    if (!checkLayout || !page) return;
    // Card, screen and controls are all compared in screen coordinates. The card itself is checked
    // against the screen's top and bottom only.
    Rect card = page->view()->screenFrame();
    Rect screen = Screen::main().bounds();
    EXPECT_GE(card.minY(), screen.minY()) << name;
    EXPECT_LE(card.maxY(), screen.maxY()) << name;
    std::vector<std::pair<std::string, Rect>> controls;
    for (auto& sub : page->view()->subviews()) {
      // Just the direct subviews of the page count as controls; whatever is nested inside one is
      // covered by its parent's frame. Hidden and fully transparent views take no visible room and
      // are skipped.
      if (sub->isHidden() || sub->alpha() == 0) continue;
      Rect f = sub->screenFrame();
      std::string id =
          sub->accessibilityIdentifier().empty() ? sub->className() : sub->accessibilityIdentifier();
      // Half a point of slack absorbs rounding: with the card's left edge at 20, a control at 19.6
      // passes and one at 19.4 fails.
      EXPECT_GE(f.minX(), card.minX() - 0.5) << name << " " << id;
      EXPECT_LE(f.maxX(), card.maxX() + 0.5) << name << " " << id;
      EXPECT_GE(f.minY(), card.minY() - 0.5) << name << " " << id;
      EXPECT_LE(f.maxY(), card.maxY() + 0.5) << name << " " << id;
      controls.push_back({id, f});
    }
    // Starting `j` after `i` compares each pair once and never a control with itself; four
    // controls give six pairs.
    for (std::size_t i = 0; i < controls.size(); ++i)
      for (std::size_t j = i + 1; j < controls.size(); ++j) {
        // The open saved-account list lies over the buttons on purpose.
        if (controls[i].first == "savedAccountList" || controls[j].first == "savedAccountList") continue;
        EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
            << name << ": " << controls[i].first << " overlaps " << controls[j].first;
      }
  }

  template <class T>
  std::shared_ptr<T> openKind(PageKind kind, const platform::Value& param = {}) {
    // Windows left by the previous step, alerts included, are closed first, so that the top window
    // found below belongs to this page. The answer is null when there is no window or the page is
    // of another type.
    Presenter::shared().closeAllWindows();
    settle();
    PageRouter::openPage(kind, param, delegate_);
    settle();
    auto window = Presenter::shared().topWindow();
    if (!window) return nullptr;
    auto nav = std::dynamic_pointer_cast<NavigationController>(window->rootViewController());
    return nav ? std::dynamic_pointer_cast<T>(nav->viewControllers().back()) : nullptr;
  }
  template <class T>
  std::shared_ptr<T> pushOnHome() {
    auto home = openKind<LoginHomePage>(PageKind::LoginHome);
    if (!home) return nullptr;
    auto page = std::make_shared<T>();
    // This page does not come through the router, which is handed the delegate in openKind, so it
    // has to be given here before the page is used.
    page->setPageDelegate(delegate_);
    home->navigationController()->pushViewController(page, false);
    settle();
    return page;
  }
  static void tapView(const ViewPtr& v) {
    // Uses the frame as it stands, without a layout pass, so callers settle or shoot the page
    // before tapping.
    Automation::tap(v->screenFrame().center());
    settle();
  }

  WindowPtr game_;
  std::shared_ptr<account_pages_testing::RecordingDelegate> delegate_;
};

TEST_P(AccountPagesGallery, EveryPage) {
  double now = MainLoop::shared().wallTime();
  // Stores an account last used `ago` seconds before now. The time is kept as text in whole
  // seconds: 1000.7 less 45 becomes "955".
  auto save = [&](const std::string& id, const std::string& name, double ago, int type) {
    auto a = std::make_shared<AccountInfo>();
    a->userId = id;
    a->name = name;
    a->token = "t";
    a->loginType = type;
    a->lastLoginTime = std::to_string(static_cast<long long>(now - ago));
    AccountStore::saveAccount(a);
  };
  // The ages run from 45 seconds through 3 hours (10800) and 26 hours (93600) to 5 days (432000),
  // which gives the list pictures a range of last-login times.
  save("1", "dragon_slayer", 45, 2);
  save("2", "guest_48213", 3 * 3600, 0);
  save("3", "+1 555 0100", 26 * 3600, 3);
  save("4", "vk_player", 5 * 86400, 9);

  // The home page, then its agreement prompt.
  auto home = openKind<LoginHomePage>(PageKind::LoginHome);
  ASSERT_TRUE(home);
  shoot("home", home);
  ASSERT_FALSE(home->methodButtons().empty());
  // The agreement box of a freshly opened page is unchecked, so this tap raises the prompt and
  // logs nobody in. The prompt now lies over the page, hence no layout check for the next picture.
  tapView(home->methodButtons().front()->button());
  shoot("home-agreement-prompt", home, false);

  auto login = pushOnHome<AccountLoginPage>();
  ASSERT_TRUE(login);
  shoot("login", login);
  // The password stays blank on purpose: the name is checked first, so the alert is about the
  // name.
  login->accountField()->setText("abc");
  tapView(login->mainButton());
  shoot("login-name-too-short", login, false);

  auto reg = pushOnHome<RegisterPage>();
  ASSERT_TRUE(reg);
  reg->accountField()->setText("new_player");
  reg->passwordField()->setText("123");
  shoot("register", reg);
  tapView(reg->mainButton());
  shoot("register-password-too-short", reg, false);

  auto phone = pushOnHome<PhoneLoginPage>();
  ASSERT_TRUE(phone);
  shoot("phone-login", phone);
  phone->phoneField()->textField()->setText("   ");
  tapView(phone->mainButton());
  shoot("phone-login-enter-phone", phone, false);

  auto reset = pushOnHome<ResetPasswordPage>();
  ASSERT_TRUE(reset);
  reset->phoneField()->textField()->setText("5550100");
  // The phone is filled and the code is not, which takes the check past the phone and on to the
  // code alert.
  tapView(reset->mainButton());
  shoot("reset-password-enter-code", reset, false);
  // While the alert is up it lies over the page, and the tap on the code button below would not
  // reach it.
  Presenter::shared().closeTopWindow();  // the alert
  settle();
  reset->phoneField()->textField()->setText("5550100");
  tapView(reset->codeButton());
  // Answering true keeps the button in its countdown, so the picture shows that state; false would
  // enable it again.
  delegate_->flagCompletion(true);
  shoot("reset-password", reset);

  // The second item is the place of a web view to reload after binding; an empty string there
  // means none.
  auto bind = openKind<BindPhonePage>(
      PageKind::BindPhone, platform::Value(platform::List{platform::Value("x"), platform::Value("")}));
  ASSERT_TRUE(bind);
  shoot("bind-phone", bind);

  auto saved = openKind<SavedAccountsPage>(PageKind::SavedAccounts);
  ASSERT_TRUE(saved);
  shoot("saved-accounts", saved);
  saved->setExpanded(true);
  shoot("saved-accounts-open", saved);
  // Row 1 is the second account. The list must be open here, since a collapsed one allows no
  // deletion.
  saved->tableView()->showSwipeActions({0, 1});
  shoot("saved-accounts-delete", saved, false);

  auto choice = std::make_shared<LinkedAccountChoice>();
  // The Cyrillic name appears in the English pictures as well, so both languages show mixed
  // scripts in one list.
  choice->linkedAccounts = {"dragon_slayer", "mage_of_north", "третий_аккаунт"};
  choice->phone = "+15550100";
  auto linked =
      openKind<LinkedAccountPage>(PageKind::LinkedAccount, platform::Value(platform::ObjectRef(choice)));
  ASSERT_TRUE(linked);
  shoot("linked-accounts", linked);
}

// gtest test names may hold only letters, digits and underscores, so the suffix joins `tag` and
// orientation with an underscore, as in "en_portrait", and leaves out the hyphenated language
// code.
INSTANTIATE_TEST_SUITE_P(Phone, AccountPagesGallery,
                         ::testing::Values(Shot{"en-US", "en", OrientationPortrait, "portrait"},
                                           Shot{"en-US", "en", OrientationLandscapeRight, "landscape"},
                                           Shot{"ru-RU", "ru", OrientationPortrait, "portrait"},
                                           Shot{"ru-RU", "ru", OrientationLandscapeRight, "landscape"}),
                         [](const auto& info) { return info.param.tag + "_" + info.param.orientationName; });

}  // namespace
