// SDK pages through the page router, driven by the toolkit's touch injection in virtual time:
// the card layout, the back and close buttons, touches outside the card, keyboard avoidance,
// rotation, the router's registry, the device queries, and a leak test over every page kind.
#include "sdk/ui/sdk_page.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/animation.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/text_field.h"
#include "sdk/config/sdk_config.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;
using platform::Value;

// A page with two fields low on the card (their bottoms 30 and 50 points below the keyboard's
// top on the default phone in portrait), one high up, and a button.
class TestPage : public SdkPage {
 public:
  // The counters are static because they are read after a page has been closed and perhaps freed,
  // and because pages built by the router and pages pushed by a test add to the same total. SetUp
  // sets them back to zero.
  static inline int outsideTouches = 0;
  static inline int closes = 0;

  TextFieldPtr lowField, lowerField, highField;
  ButtonPtr button;
  // Kept per page, unlike the static counters, since the tests read it while the page is still
  // open.
  int buttonTaps = 0;

  void viewDidLoad() override {
    SdkPage::viewDidLoad();
    auto v = view();
    // Card 340 × 320 centred on 390 × 844: top 262. Keyboard top 519.
    lowField = addField({20, 243, 140, 44}, "low");
    // On screen lowField ends at 262 + 243 + 44 = 549 and this field at 262 + 263 + 44 = 569,
    // which is 30 and 50 below the keyboard's top at 519. They stand side by side, x 20 to 160 and
    // 180 to 320, so a tap on one can't hit the other.
    lowerField = addField({180, 263, 140, 44}, "lower");
    // Ends at 262 + 60 + 44 = 366 on screen, well above the keyboard, so focusing it needs no
    // lift.
    highField = addField({20, 60, 300, 44}, "high");
    button = StyleFactory::makeMainButton("OK");
    button->setFrame({20, 120, 300, 44});
    button->setAccessibilityIdentifier("ok");
    // The page owns the button through its view, so a strong reference from the action back to the
    // page would form a cycle, and the leak test below would never get its counts back.
    button->addAction(ControlEvent::TouchUpInside,
                      platform::weakTarget(this, [](TestPage& p) { ++p.buttonTaps; }));
    v->addSubview(button);
  }
  // Counts and then passes the touch on, so that the page's real behaviour, ending the editing,
  // still happens and can be checked.
  void onTouchOutside(const std::vector<Touch>& touches) override {
    ++outsideTouches;
    SdkPage::onTouchOutside(touches);
  }
  // Counts the close before the base class carries it out. The back button on a first page ends up
  // here too.
  void onClose() override {
    ++closes;
    SdkPage::onClose();
  }

 private:
  // Uses the same text for the field itself and for its accessibility identifier, and needs the
  // page's view to exist, so it is called from viewDidLoad.
  TextFieldPtr addField(Rect frame, const std::string& id) {
    auto field = StyleFactory::makeField(id, false);
    field->setFrame(frame);
    field->setAccessibilityIdentifier(id);
    view()->addSubview(field);
    return field;
  }
};

// Two unrelated delegate types, so that a typed delegate lookup can be tried with the right type
// and with a wrong one.
struct TestDelegate : PageDelegate {};
struct OtherDelegate : PageDelegate {};

class SdkPageTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    TestPage::outsideTouches = 0;
    TestPage::closes = 0;
    // Every page kind is mapped to TestPage, so a test can open any kind and know which fields and
    // buttons it will find.
    for (int k = 0; k < kPageKindCount; ++k)
      PageRouter::registerPage(static_cast<PageKind>(k), [] { return std::make_shared<TestPage>(); });
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
    delegate_ = std::make_shared<TestDelegate>();
  }
  void TearDown() override {
    // The registry is shared by the whole process; without this reset the TestPage factories would
    // still be registered for tests that run later.
    PageRouter::resetForTesting();
    game_.reset();
    FreshSampleDevice::TearDown();
  }
  static void settle() { MainLoop::shared().runUntilIdle(); }

  // Opens a page of `kind` and answers its container and page.
  std::pair<SdkNavigationControllerPtr, std::shared_ptr<TestPage>> open(PageKind kind = PageKind::LoginHome,
                                                                        Value param = {}) {
    // Goes the same way as the SDK itself: the router builds the page in its container and the
    // presenter shows it on a later turn, which is why the loop has to run before the top window
    // is looked up.
    PageRouter::openPage(kind, param, delegate_);
    settle();
    auto top = Presenter::shared().topWindow();
    // An empty pair makes the caller's ASSERT fail cleanly, where using a null window would crash
    // the whole run.
    if (!top) return {};
    top->layoutIfNeeded();  // as the next frame would, so controls are where they are drawn
    auto nav = std::dynamic_pointer_cast<SdkNavigationController>(top->rootViewController());
    if (!nav) return {};
    return {nav, std::dynamic_pointer_cast<TestPage>(nav->topViewController())};
  }

  // Injected touches take screen coordinates, so the centre is converted at the moment of the tap.
  // A point worked out earlier would miss once the keyboard has lifted the card.
  static Point centerOnScreen(const ViewPtr& v) { return v->screenFrame().center(); }

  WindowPtr game_;
  // The only lasting strong reference to the delegate, as pages hold it weakly; resetting it makes
  // the page's delegate null.
  std::shared_ptr<TestDelegate> delegate_;
};

TEST_F(SdkPageTest, APageIsACentredCardOverADimmedGame) {
  auto [nav, page] = open();
  ASSERT_TRUE(nav && page);
  auto theme = StyleFactory::uiTheme();
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_FALSE(nav->interactivePopGestureEnabled);
  EXPECT_EQ(nav->view()->backgroundColor(), Color::black().withAlpha(0.3));
  EXPECT_EQ(nav->view()->frame(), Screen::main().bounds());

  auto size = StyleFactory::pageSize();
  Rect card = page->view()->frame();
  EXPECT_EQ(card.size, size);
  // Half of the 390 × 844 screen: 195 across and 422 down.
  EXPECT_DOUBLE_EQ(card.midX(), 195);
  EXPECT_DOUBLE_EQ(card.midY(), 422);
  EXPECT_DOUBLE_EQ(page->view()->cornerRadius(), 2);
  EXPECT_EQ(page->view()->backgroundColor(), *StyleFactory::pageBackgroundColor());
  EXPECT_EQ(page->overrideUserInterfaceStyle, UserInterfaceStyle::Light);

  double side = theme->navButtonSize, margin = theme->pageMargin;
  nav->view()->layoutIfNeeded();
  EXPECT_EQ(page->backButton()->frame(), (Rect{margin, margin, side, side}));
  // Mirrors the back button: its right edge is one margin in from the card's right edge, so x is
  // the width less the margin and the button's side.
  EXPECT_EQ(page->closeButton()->frame(), (Rect{size.width - margin - side, margin, side, side}));
  EXPECT_EQ(page->backButton()->currentTitle(), str(theme->backButtonTitle));
  EXPECT_EQ(page->closeButton()->currentTitle(), str(theme->closeButtonTitle));
  EXPECT_EQ(page->backButton()->currentTitleColor(), *StyleFactory::navButtonColor());
}

// The two glyphs in the card's top corners read as a pair: the back glyph is about as tall as
// the close glyph and carries about as much ink, not a small punctuation mark beside it.
TEST_F(SdkPageTest, TheBackGlyphIsAsTallAndAsHeavyAsTheCloseGlyph) {
  auto [nav, page] = open(PageKind::SavedAccounts);
  ASSERT_TRUE(nav && page);
  page->backButton()->setHidden(false);
  page->closeButton()->setHidden(false);
  nav->view()->layoutIfNeeded();
  struct Ink {
    int height = 0;
    double amount = 0;
  };
  auto screen = Renderer::renderScreen(3);
  ASSERT_TRUE(screen);
  Color paper = *StyleFactory::pageBackgroundColor();
  // What the glyph changes on the card inside its button's square.
  auto ink = [&](const ButtonPtr& button) {
    Rect r = button->screenFrame();
    Ink out;
    int top = -1, bottom = -1;
    for (int y = int(r.minY() * 3); y < int(r.maxY() * 3); ++y)
      for (int x = int(r.minX() * 3); x < int(r.maxX() * 3); ++x) {
        Color c = screen->colorAt(x, y);
        double d = (std::abs(c.r - paper.r) + std::abs(c.g - paper.g) + std::abs(c.b - paper.b)) / 3;
        out.amount += d;
        if (d > 0.15) {
          if (top < 0) top = y;
          bottom = y;
        }
      }
    out.height = top < 0 ? 0 : bottom - top + 1;
    return out;
  };
  Ink back = ink(page->backButton()), close = ink(page->closeButton());
  ASSERT_GT(close.height, 0);
  EXPECT_GE(back.height, 0.8 * close.height) << back.height << " against " << close.height;
  EXPECT_GE(back.amount, 0.5 * close.amount) << back.amount << " against " << close.amount;
}

TEST_F(SdkPageTest, TheCloseButtonFollowsHideCloseButton) {
  for (bool hide : {true, false}) {
    SdkConfig::shared().setHideCloseButton(hide);
    auto [nav, page] = open();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->closeButton()->isHidden(), hide);
    if (!hide) {
      SdkConfig::shared().setLoginState(sdk::LoginState::LoggingIn);
      EXPECT_TRUE(Automation::tap(centerOnScreen(page->closeButton())));
      settle();
      EXPECT_EQ(TestPage::closes, 1);
      EXPECT_TRUE(Presenter::shared().windowStack().empty());
      EXPECT_EQ(SdkConfig::shared().loginState(),
                sdk::LoginState::LoggedOut);  // a login left half-way is dropped
    }
    Presenter::shared().closeAllWindows();
    settle();
  }
}

TEST_F(SdkPageTest, BackIsHiddenOnTheFirstPageAndClosesThere) {
  auto [nav, first] = open();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->backButton()->isHidden());
  auto second = std::make_shared<TestPage>();
  nav->pushViewController(second);
  settle();
  EXPECT_FALSE(second->backButton()->isHidden());
  EXPECT_TRUE(first->backButton()->isHidden());

  // Back on the second page pops it (ending its editing), the window stays.
  EXPECT_TRUE(Automation::tap(centerOnScreen(second->lowField)));
  EXPECT_TRUE(Application::shared().isKeyboardShown());
  EXPECT_TRUE(Automation::tap(centerOnScreen(second->backButton())));
  settle();
  EXPECT_FALSE(Application::shared().isKeyboardShown());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(Presenter::shared().windowStack().size(), 1u);
  EXPECT_EQ(TestPage::closes, 0);

  // On the first page back acts as close; a logged-in state is kept.
  SdkConfig::shared().setLoginState(sdk::LoginState::LoggedIn);
  first->onBack();
  settle();
  EXPECT_EQ(TestPage::closes, 1);
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  EXPECT_EQ(SdkConfig::shared().loginState(), sdk::LoginState::LoggedIn);
  EXPECT_TRUE(game_->isKeyWindow());
}

TEST_F(SdkPageTest, ATouchOutsideTheCardGoesToTheTopPage) {
  auto [nav, page] = open();
  ASSERT_TRUE(page);
  // On a control of the card: the control takes it.
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->button)));
  EXPECT_EQ(page->buttonTaps, 1);
  EXPECT_EQ(TestPage::outsideTouches, 0);

  // On the card's empty part: editing ends, nothing goes outside.
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->highField)));
  EXPECT_TRUE(page->highField->isFirstResponder());
  // The card spans x 25 to 365 and y 262 to 582. This point is 200 down the card, between the
  // button, which ends at 164, and the low fields, which start at 243.
  EXPECT_TRUE(Automation::tap({195, 262 + 200}));
  EXPECT_FALSE(page->highField->isFirstResponder());
  EXPECT_EQ(TestPage::outsideTouches, 0);

  // In the dimmed area: onTouchOutside (which ends editing), not the card's controls.
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->highField)));
  // At y 100 the touch is above the card's top edge at 262, so it lands on the dimmed container.
  EXPECT_TRUE(Automation::tap({195, 100}));
  EXPECT_EQ(TestPage::outsideTouches, 1);
  EXPECT_FALSE(page->highField->isFirstResponder());
  EXPECT_EQ(page->buttonTaps, 1);
  // The window is the SDK's: the touch does not reach the game.
  EXPECT_EQ(Presenter::shared().windowStack().size(), 1u);

  // A pushed page gets the touches outside now.
  auto second = std::make_shared<TestPage>();
  nav->pushViewController(second);
  // (10, 10) is outside the card both ways. The loop has not run since the push, so the new page
  // counts as the top one at once.
  EXPECT_TRUE(Automation::tap({10, 10}));
  EXPECT_EQ(TestPage::outsideTouches, 2);
}

TEST_F(SdkPageTest, KeyboardAvoidanceLiftsTheCardOutOfTheKeyboardsWay) {
  auto [nav, page] = open();
  ASSERT_TRUE(page);
  auto container = nav->view();
  auto& loop = MainLoop::shared();
  // Time is moved by hand from here on, so that the lift can be looked at halfway through.
  loop.setAutoAdvance(false);
  // The distances below all depend on this keyboard position, so the test stops here if it
  // differs.
  ASSERT_DOUBLE_EQ(Keyboard::frameOnScreen().y(), 519);

  // 30 below the keyboard's top: up by 40, over the keyboard's 0.25 s.
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->lowField)));
  loop.runUntilIdle();
  // The field ends at 549, 30 below the keyboard's top, and a gap of 10 is added: 40 up. The
  // transform has its final value at once, while the presentation value moves there over the
  // animation.
  EXPECT_DOUBLE_EQ(container->transform().ty, -40);
  loop.advance(0.125);
  // Halfway through the 0.25 s the card must be on its way, neither at rest nor already at the
  // end. The next step brings the time to 0.325 s, past the end.
  EXPECT_GT(container->presentation().transform.ty, -40);
  EXPECT_LT(container->presentation().transform.ty, 0);
  loop.advance(0.2);
  EXPECT_DOUBLE_EQ(container->presentation().transform.ty, -40);

  // Another field, 50 below: 60, measured on the card unmoved (not 40 more).
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->lowerField)));
  loop.advance(0.3);
  // The field ends at 569 on the unmoved card: 50 + 10 = 60. Measured on the card already lifted
  // by 40 it would seem only 10 below the keyboard.
  EXPECT_DOUBLE_EQ(container->transform().ty, -60);

  // A field above the keyboard moves nothing.
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->highField)));
  loop.advance(0.3);
  // The lift stays at 60 while the keyboard is up; it is not taken back for a field that doesn't
  // need it.
  EXPECT_DOUBLE_EQ(container->transform().ty, -60);

  // The keyboard goes down: back to the identity.
  page->view()->endEditing(true);
  loop.advance(0.3);
  EXPECT_TRUE(container->transform().isIdentity());
  EXPECT_TRUE(container->presentation().transform.isIdentity());

  // Focusing the high field from rest moves nothing either.
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->highField)));
  loop.advance(0.3);
  EXPECT_TRUE(container->transform().isIdentity());
}

TEST_F(SdkPageTest, KeyboardAvoidanceSkipsTheConfiguredWindowClass) {
  auto [nav, page] = open();
  ASSERT_TRUE(page);
  // The name comes from the window actually shown, so the two are sure to match. It is set after
  // the page has opened, so it has to be looked up when the keyboard comes. The same tap lifts the
  // card by 40 in the test above.
  StyleFactory::uiTheme()->keyboardSkipWindowClass = Presenter::shared().topWindow()->className();
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->lowField)));
  MainLoop::shared().advance(0.3);
  EXPECT_TRUE(nav->view()->transform().isIdentity());
}

TEST_F(SdkPageTest, OnlyThePageWithTheFieldMovesItsCard) {
  // Both pages have the same fields in the same places, so only the question of which page holds
  // the focused field can tell their cards apart.
  auto [lowerNav, lowerPage] = open();
  auto [nav, page] = open();
  ASSERT_TRUE(lowerPage && page);
  EXPECT_TRUE(Automation::tap(centerOnScreen(page->lowField)));
  MainLoop::shared().advance(0.3);
  EXPECT_DOUBLE_EQ(nav->view()->transform().ty, -40);
  EXPECT_TRUE(lowerNav->view()->transform().isIdentity());
}

TEST_F(SdkPageTest, TheCardStaysCentredAfterARotation) {
  auto [nav, page] = open();
  ASSERT_TRUE(page);
  Application::shared().setStatusBarOrientation(OrientationLandscapeRight);
  auto top = Presenter::shared().topWindow();
  // The rotation changes the screen's size, but the card is centred again only when layout runs;
  // this does it without waiting for a frame.
  top->layoutIfNeeded();
  Rect card = page->view()->frame();
  EXPECT_EQ(card.size, StyleFactory::pageSize());
  // The screen is now 844 × 390, so the centre is at 422 and 195 while the card keeps its size.
  EXPECT_DOUBLE_EQ(card.midX(), 422);
  EXPECT_DOUBLE_EQ(card.midY(), 195);
}

// Refuses to rotate where TestPage allows it, so the container's answer shows which of its pages
// was asked.
class RotationPage : public TestPage {
 public:
  bool shouldAutorotate() const override { return false; }
  unsigned supportedInterfaceOrientations() const override { return OrientationMaskLandscape; }
};

TEST_F(SdkPageTest, RotationAnswersComeFromTheTopPage) {
  auto [nav, page] = open();
  ASSERT_TRUE(page);
  EXPECT_TRUE(nav->shouldAutorotate());
  EXPECT_EQ(nav->supportedInterfaceOrientations(), page->supportedInterfaceOrientations());
  nav->pushViewController(std::make_shared<RotationPage>());
  EXPECT_FALSE(nav->shouldAutorotate());
  EXPECT_EQ(nav->supportedInterfaceOrientations(), static_cast<unsigned>(OrientationMaskLandscape));
}

TEST_F(SdkPageTest, TheRouterBuildsPagesByKindWithDelegateAndParameter) {
  Value param(platform::List{Value("13800000000"), Value("")});
  auto nav = PageRouter::makePage(PageKind::BindPhone, param, delegate_);
  ASSERT_TRUE(nav);
  auto page = std::dynamic_pointer_cast<SdkPage>(nav->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(page->pageParam(), param);
  EXPECT_EQ(page->pageDelegate(), delegate_);
  EXPECT_EQ(page->delegateAs<TestDelegate>(), delegate_);
  // A delegate of another type gives null, so callers must check the result before using it.
  EXPECT_EQ(page->delegateAs<OtherDelegate>(), nullptr);
  // The delegate is held weakly.
  delegate_.reset();
  // The fixture held the last strong reference, so this also proves that the router and the
  // container keep none.
  EXPECT_EQ(page->pageDelegate(), nullptr);
  EXPECT_TRUE(Presenter::shared().windowStack().empty());  // made, not shown

  // A kind without a page, and one outside the kinds: no page, nothing shown.
  PageRouter::registerPage(PageKind::Notice, nullptr);
  EXPECT_FALSE(PageRouter::hasPage(PageKind::Notice));
  EXPECT_EQ(PageRouter::makePage(PageKind::Notice, {}, nullptr), nullptr);
  EXPECT_EQ(PageRouter::makePage(static_cast<PageKind>(42), {}, nullptr), nullptr);
  PageRouter::openPage(PageKind::Notice, nullptr);
  // One value below the valid kinds, after 42 above them, so the range has to be checked at both
  // ends before a factory is looked up.
  PageRouter::openPage(static_cast<PageKind>(-1), nullptr);
  settle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());

  // A later registration replaces the page class of its kind.
  struct Replacement : TestPage {};
  PageRouter::registerPage(PageKind::Notice, [] { return std::make_shared<Replacement>(); });
  auto replaced = PageRouter::makePage(PageKind::Notice, {}, nullptr);
  ASSERT_TRUE(replaced);
  // Replacement derives from TestPage, so only a cast to the derived type shows that the new
  // factory was used.
  EXPECT_TRUE(std::dynamic_pointer_cast<Replacement>(replaced->topViewController()));
}

TEST_F(SdkPageTest, RouterOpensKeptPagesAndClosesThroughThePresenter) {
  PageRouter::openPageKept(PageKind::Notice, Value("https://example.test/stop"), delegate_);
  PageRouter::openPage(PageKind::UserCenter, Value("https://example.test/uc"), delegate_);
  PageRouter::openPage(PageKind::Channel, delegate_);
  settle();
  EXPECT_EQ(Presenter::shared().keptWindows().size(), 1u);
  // Three pages were opened, but the kept one is not part of the stack.
  EXPECT_EQ(Presenter::shared().windowStack().size(), 2u);
  EXPECT_EQ(PageRouter::keyWindow(), Presenter::shared().topWindow());
  // Takes away the Channel page, the last one opened, and leaves UserCenter.
  PageRouter::closeTopPage();
  settle();
  EXPECT_EQ(Presenter::shared().windowStack().size(), 1u);
  PageRouter::closeAllPages();
  settle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  EXPECT_EQ(Presenter::shared().keptWindows().size(), 1u);
  EXPECT_FALSE(Presenter::shared().keptWindows().front()->isHidden());
}

TEST_F(SdkPageTest, EveryPageKindOpenedAndClosedAHundredTimesLeavesNothingBehind) {
  auto& loop = MainLoop::shared();
  // Warm-up: first uses fill caches (tables, fonts, images) that stay for the process.
  open();
  Presenter::shared().closeAllWindows();
  settle();
  long views = View::liveCount(), windows = Window::liveCount(), pages = ViewController::liveCount();
  // A subscription left behind by a closed page shows up here even if the page itself has been
  // freed.
  std::size_t observers = platform::NotificationCenter::shared().observerCount();
  for (int round = 0; round < 100; ++round) {
    for (int k = 0; k < kPageKindCount; ++k) {
      // These two hold strong references until the end of the loop body, so the live counts are
      // compared only after all rounds.
      auto [nav, page] = open(static_cast<PageKind>(k), Value("param"));
      ASSERT_TRUE(page) << k;
      // Use it as a player would: a field with the keyboard up, a pushed page, back, a touch
      // outside, then close.
      Automation::tap(centerOnScreen(page->lowField));
      Automation::type("abc");
      nav->pushViewController(std::make_shared<TestPage>());
      Automation::tap({5, 5});
      Automation::tap(
          centerOnScreen(std::static_pointer_cast<SdkPage>(nav->topViewController())->backButton()));
      // Lets the keyboard's 0.25 s animation finish before the page is closed.
      loop.advance(0.3);
      // Both ways of closing are covered: odd kinds go through the router, even ones through the
      // page's own handler.
      if (k % 2)
        PageRouter::closeTopPage();
      else
        page->onClose();
      settle();
    }
    // Each round also opens and closes a bare view, which the presenter wraps in a page of its
    // own.
    Presenter::shared().presentView(std::make_shared<View>());
    settle();
    Presenter::shared().closeTopWindow();
    settle();
  }
  // Gives delayed work another second to run and let go of what it holds before the counts are
  // compared.
  loop.advance(1);
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  EXPECT_EQ(View::liveCount(), views);
  EXPECT_EQ(Window::liveCount(), windows);
  EXPECT_EQ(ViewController::liveCount(), pages);
  EXPECT_EQ(platform::NotificationCenter::shared().observerCount(), observers);
}

// ---- device queries ----

struct NotchCase {
  const char* name;
  const char* idiom;
  // In the order top, left, bottom, right.
  platform::EdgeInsets safeArea;
  int orientation;
  bool notch;
};
// Lets the test framework show a case by its name in failure messages instead of dumping the
// struct's bytes.
void PrintTo(const NotchCase& c, std::ostream* os) {
  *os << c.name;
}

// Has no device set up in advance, because each case must fill in its own profile before the
// device starts.
class DeviceQueryTest : public ::testing::TestWithParam<NotchCase> {
 protected:
  void TearDown() override { sdk_testing::ScopedSdkState::resetAll(); }
};

TEST_P(DeviceQueryTest, HasNotch) {
  const auto& c = GetParam();
  platform::DeviceProfile profile;
  profile.idiom = c.idiom;
  profile.safeArea = c.safeArea;
  profile.orientation = c.orientation;
  // Orientations from 3 up are landscape, so the phone's width and height change places to agree
  // with them.
  if (c.orientation >= 3) std::swap(profile.screenWidth, profile.screenHeight);
  if (std::string(c.idiom) == "pad") profile.screenWidth = 820, profile.screenHeight = 1180;
  // Forgets the answers kept from the case before. isPad() is remembered for the process, so a pad
  // case that follows a phone would otherwise still get false.
  sdk_testing::ScopedSdkState::resetAll();
  sdk_testing::freshDevice(profile, sdk_testing::sampleBundlePath());
  // The insets can't be judged without a key window, so the answer is false. It must not be
  // remembered, as the same call has to give the real answer below.
  EXPECT_FALSE(hasNotch());  // no key window yet
  auto window = std::make_shared<Window>(Application::shared().connectedScenes().front());
  window->makeKeyAndVisible();
  EXPECT_EQ(hasNotch(), c.notch);
  EXPECT_EQ(isPad(), std::string(c.idiom) == "pad");
}

// The cases lie close to the rule's edges: a top inset of 20 is no notch even with 34 at the
// bottom, while in landscape the notch shows as 47 at the sides. Pads answer false even with
// insets of 24 at the top or 30 at the sides.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceQueryTest,
                         ::testing::Values(NotchCase{"PhoneNotched", "phone", {47, 0, 34, 0}, 1, true},
                                           NotchCase{"PhoneTop20Bottom34", "phone", {20, 0, 34, 0}, 1, false},
                                           NotchCase{"PhoneNoInsets", "phone", {0, 0, 0, 0}, 1, false},
                                           NotchCase{
                                               "PhoneLandscapeSides", "phone", {0, 47, 21, 47}, 3, true},
                                           NotchCase{"PadWithInsets", "pad", {24, 0, 20, 0}, 1, false},
                                           NotchCase{"PadWithSideInsets", "pad", {0, 30, 20, 30}, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceQueries, IsPadIsReadOnceForTheProcess) {
  sdk_testing::ScopedSdkState::resetAll();
  sdk_testing::freshDevice({});
  EXPECT_FALSE(isPad());
  // The device changes after the first call. The application sees the change at once, while the
  // SDK's query goes on giving its first answer until it is reset.
  platform::Environment::shared().mutableProfile().idiom = "pad";
  EXPECT_TRUE(Application::shared().isPad());
  EXPECT_FALSE(isPad());  // kept
  DeviceQueries::resetForTesting();
  EXPECT_TRUE(isPad());
  // This test has no fixture to clean up after it, and the remembered pad answer would carry over
  // into the tests that follow.
  sdk_testing::ScopedSdkState::resetAll();
}

}  // namespace
