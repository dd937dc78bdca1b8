// The presenter's window stack in virtual time: deferral until the app is active, stacking and
// closing, kept windows, key status back to the game, the close-all-then timing, and the
// pass-through hit testing of SdkWindow.
#include "sdk/ui/presenter.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "sdk/ui/base_page.h"
#include "sdk/ui/sdk_window.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;

// Exercises the shared Presenter against a game window that is already key, so that each test can
// tell when key status leaves it and comes back. Presenting and closing only queue work on the
// main loop; a test therefore calls settle() or advances the virtual clock before it reads the
// window stack. Presenter, MainLoop and Application are singletons, so the fixture starts from a
// fresh sample device every time.
class PresenterTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    // The base has to run first: the window below is built on the fresh device's connected scene.
    FreshSampleDevice::SetUp();
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->setBackgroundColor(Color::gray(0.3));
    game_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Releases the window before the base tears the device down.
    game_.reset();
    FreshSampleDevice::TearDown();
  }
  static Presenter& presenter() { return Presenter::shared(); }
  // While auto-advance is on, this also moves virtual time forward to run delayed work; with it
  // off, time-delayed work waits for advance().
  static void settle() { MainLoop::shared().runUntilIdle(); }
  static std::shared_ptr<BasePage> page() { return std::make_shared<BasePage>(); }

  WindowPtr game_;
};

TEST_F(PresenterTest, PresentingWaitsUntilTheAppIsActiveThenShowsOnce) {
  Application::shared().setState(ApplicationState::Background);
  auto first = page(), second = page();
  presenter().presentPage(first);
  presenter().presentPage(second);
  settle();
  EXPECT_TRUE(presenter().windowStack().empty());
  EXPECT_EQ(presenter().pendingPresentationCount(), 2u);
  EXPECT_TRUE(game_->isKeyWindow());

  // Leaving the background is not enough: Inactive still holds both presentations back.
  Application::shared().setState(ApplicationState::Inactive);
  settle();
  EXPECT_TRUE(presenter().windowStack().empty());

  Application::shared().setState(ApplicationState::Active);
  settle();
  auto stack = presenter().windowStack();
  ASSERT_EQ(stack.size(), 2u);
  // Held pages are shown in the order they were presented, so the second ends on top.
  EXPECT_EQ(stack[0]->rootViewController(), first);
  EXPECT_EQ(stack[1]->rootViewController(), second);
  EXPECT_EQ(presenter().pendingPresentationCount(), 0u);

  // A second activation shows nothing more.
  Application::shared().setState(ApplicationState::Background);
  Application::shared().setState(ApplicationState::Active);
  settle();
  EXPECT_EQ(presenter().windowStack().size(), 2u);
}

TEST_F(PresenterTest, PresentingReturnsAtOnceAndShowsOnTheNextTurn) {
  presenter().presentPage(page());
  EXPECT_TRUE(presenter().windowStack().empty());
  settle();
  auto top = presenter().topWindow();
  ASSERT_TRUE(top);
  EXPECT_DOUBLE_EQ(top->windowLevel(), WindowLevel::StatusBar + 100);
  EXPECT_TRUE(top->isKeyWindow());
  EXPECT_FALSE(top->isHidden());
  EXPECT_EQ(top->windowScene(), Application::shared().connectedScenes().front());
  EXPECT_EQ(presenter().keyWindow(), top);
  // The presented window takes key status, yet mainWindow() still answers the game's window.
  EXPECT_EQ(presenter().mainWindow(), game_);
}

TEST_F(PresenterTest, TwoWindowsAndCloseTopWindow) {
  auto first = page(), second = page();
  presenter().presentPage(first);
  presenter().presentPage(second);
  settle();
  // This copy keeps the closed window alive, so its teardown can be inspected below: hidden,
  // without a root controller and without subviews.
  auto stack = presenter().windowStack();
  ASSERT_EQ(stack.size(), 2u);
  auto visible = Application::shared().visibleWindowsByLevel();
  // The two presented windows plus the game's.
  ASSERT_EQ(visible.size(), 3u);
  EXPECT_EQ(visible.back(), stack[1]);  // the newest on top

  double before = MainLoop::shared().now();
  presenter().closeTopWindow();
  settle();
  // A close takes at least 0.05 s of virtual time; the 1e-9 absorbs floating-point rounding.
  EXPECT_GE(MainLoop::shared().now() - before, 0.05 - 1e-9);
  ASSERT_EQ(presenter().windowStack().size(), 1u);
  EXPECT_EQ(presenter().topWindow()->rootViewController(), first);
  EXPECT_FALSE(presenter().topWindow()->isHidden());
  EXPECT_TRUE(stack[1]->isHidden());
  EXPECT_EQ(stack[1]->rootViewController(), nullptr);
  EXPECT_TRUE(stack[1]->subviews().empty());
  // The closed window was key: key status is back with the game's window.
  EXPECT_TRUE(game_->isKeyWindow());

  presenter().closeTopWindow();
  presenter().closeTopWindow();  // empty stack: nothing
  settle();
  EXPECT_TRUE(presenter().windowStack().empty());
  EXPECT_TRUE(game_->isKeyWindow());
}

TEST_F(PresenterTest, ClosedWindowsAndTheirPagesAreFreed) {
  // The baselines already include the game window, so the counts must return to these numbers and
  // not to zero.
  long views = View::liveCount(), windows = Window::liveCount(), pages = ViewController::liveCount();
  for (int i = 0; i < 5; ++i) {
    // No page or view is kept in a local, so a count that stays high points to a reference held
    // elsewhere. Five rounds of two give the ten windows expected below.
    presenter().presentPage(page());
    presenter().presentView(std::make_shared<View>());
  }
  settle();
  EXPECT_EQ(presenter().windowStack().size(), 10u);
  presenter().closeAllWindows();
  settle();
  EXPECT_EQ(View::liveCount(), views);
  EXPECT_EQ(Window::liveCount(), windows);
  EXPECT_EQ(ViewController::liveCount(), pages);
}

TEST_F(PresenterTest, PresentViewWrapsTheViewInABasePageFillingTheWindow) {
  // Starts at 10 by 10, so matching the window's bounds later proves that it was resized.
  auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
  presenter().presentView(view);
  settle();
  auto top = presenter().topWindow();
  ASSERT_TRUE(top);
  auto root = std::dynamic_pointer_cast<BasePage>(top->rootViewController());
  ASSERT_TRUE(root);
  // The given view becomes the page's own view; it is not added as a subview of another one.
  EXPECT_EQ(root->view(), view);
  EXPECT_EQ(view->frame(), top->bounds());
  EXPECT_TRUE(root->prefersStatusBarHidden());
  EXPECT_FALSE(root->prefersHomeIndicatorAutoHidden());
  EXPECT_EQ(root->preferredScreenEdgesDeferringSystemGestures(), 15u);
}

TEST_F(PresenterTest, KeptWindowsSurviveEveryClose) {
  auto kept = page();
  presenter().presentPageKept(kept);
  presenter().presentPage(page());
  settle();
  ASSERT_EQ(presenter().keptWindows().size(), 1u);
  auto keptWindow = presenter().keptWindows().front();

  presenter().closeAllWindows();
  settle();
  EXPECT_TRUE(presenter().windowStack().empty());
  EXPECT_FALSE(keptWindow->isHidden());
  EXPECT_EQ(keptWindow->rootViewController(), kept);

  // Puts something on the stack again, so that closeAllWindowsThen takes its closing path and not
  // the one for an empty stack.
  presenter().presentPage(page());
  bool done = false;
  presenter().closeAllWindowsThen([&] { done = true; });
  MainLoop::shared().runUntil([&] { return done; }, 5);
  EXPECT_TRUE(done);
  EXPECT_FALSE(keptWindow->isHidden());
  EXPECT_EQ(keptWindow->rootViewController(), kept);

  // The kept page's own close acts on the stack, not on its window.
  presenter().closeTopWindow();
  presenter().closeWindowOf(kept);
  settle();
  EXPECT_FALSE(keptWindow->isHidden());
  EXPECT_EQ(presenter().keptWindows().size(), 1u);
}

TEST_F(PresenterTest, CloseAllWindowsThenTimings) {
  // Empty stack: on the next turn, no delay.
  double start = MainLoop::shared().now();
  // A negative value means "not called yet", since the recorded times are not negative.
  double calledAt = -1;
  presenter().closeAllWindowsThen([&] { calledAt = MainLoop::shared().now(); });
  // With the clock frozen, a completion scheduled with any delay would stay pending and calledAt
  // would still be -1.
  MainLoop::shared().setAutoAdvance(false);
  MainLoop::shared().runUntilIdle();
  EXPECT_DOUBLE_EQ(calledAt, start);

  // With windows: after the 0.1 s spin, 1 s later.
  MainLoop::shared().setAutoAdvance(true);
  presenter().presentPage(page());
  presenter().presentPage(page());
  settle();
  // Read again because settling the presentations may have moved the clock.
  start = MainLoop::shared().now();
  calledAt = -1;
  presenter().closeAllWindowsThen([&] { calledAt = MainLoop::shared().now(); });
  MainLoop::shared().setAutoAdvance(false);
  MainLoop::shared().runUntilIdle();
  // The windows are gone well before the completion runs; only the callback waits for the extra
  // second.
  EXPECT_TRUE(presenter().windowStack().empty());
  EXPECT_LT(calledAt, 0);  // not yet
  MainLoop::shared().advance(1.0);
  // The advance covers 1.0 s, so the other 0.1 s passed inside runUntilIdle, while the windows
  // were closing.
  EXPECT_NEAR(calledAt - start, 1.1, 1e-6);
  EXPECT_TRUE(game_->isKeyWindow());

  // An absent completion is skipped, with windows to close and without: the windows still close,
  // and no empty call is made (the loop would report it throwing on stderr).
  for (bool withWindows : {false, true}) {
    if (withWindows) {
      // Auto-advance is on just while the page is presented, then off again so that the close is
      // timed by hand as above.
      MainLoop::shared().setAutoAdvance(true);
      presenter().presentPage(page());
      settle();
      MainLoop::shared().setAutoAdvance(false);
      ASSERT_EQ(presenter().windowStack().size(), 1u);
    }
    // The test framework allows one stderr capture at a time, so each pass must collect its output
    // before the next one starts.
    testing::internal::CaptureStderr();
    presenter().closeAllWindowsThen(nullptr);
    MainLoop::shared().runUntilIdle();
    // Two seconds is past the 1.1 s delay, so an empty call queued by mistake would have run and
    // been reported by now.
    MainLoop::shared().advance(2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("threw"), std::string::npos) << withWindows << ": " << err;
    EXPECT_TRUE(presenter().windowStack().empty()) << withWindows;
    EXPECT_TRUE(game_->isKeyWindow()) << withWindows;
  }
}

TEST_F(PresenterTest, CloseWindowOfClosesOnlyThatPagesWindows) {
  auto a = page(), b = page();
  presenter().presentPage(a);
  presenter().presentPage(b);
  presenter().presentPage(page());
  settle();
  // The page sits in the middle of the stack, so closing by position, from either end, would
  // remove the wrong window.
  presenter().closeWindowOf(b);
  settle();
  auto stack = presenter().windowStack();
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack[0]->rootViewController(), a);
  presenter().closeWindowOf(b);  // no longer a root: nothing
  presenter().closeWindowOf(nullptr);
  settle();
  EXPECT_EQ(presenter().windowStack().size(), 2u);
}

TEST_F(PresenterTest, OperationsFromAnotherThreadRunOnTheMainLoop) {
  std::thread([] {
    // The stack holds exactly one window further down, which confirms that this null view added
    // none.
    Presenter::shared().presentView(nullptr);  // ignored
  }).join();
  auto p = page();
  // Joining before settle() means the worker has finished queuing, so the test does not race with
  // it.
  std::thread([p] { Presenter::shared().presentPage(p); }).join();
  settle();
  ASSERT_EQ(presenter().windowStack().size(), 1u);
  std::thread([] { Presenter::shared().closeTopWindow(); }).join();
  settle();
  EXPECT_TRUE(presenter().windowStack().empty());
}

TEST_F(PresenterTest, WithoutAForegroundSceneWindowsTakeTheScreenBounds) {
  auto scene = Application::shared().connectedScenes().front();
  // A scene that is in the foreground but inactive does not count: the new window gets no scene
  // and falls back to the screen's bounds.
  Application::shared().setSceneState(scene, SceneActivationState::ForegroundInactive);
  presenter().presentPage(page());
  settle();
  auto top = presenter().topWindow();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->windowScene(), nullptr);
  EXPECT_EQ(top->frame(), Screen::main().bounds());
  // No foreground scene: the application's first window is the main one.
  EXPECT_EQ(presenter().mainWindow(), game_);
}

TEST_F(PresenterTest, KeyWindowQueries) {
  // Before version 15 the scene's windows are asked one by one; the answer is the same.
  for (const char* version : {"17.5", "14.2"}) {
    // The last value stays in force after the loop, so the checks on the loose window run on the
    // older version's path.
    env().mutableProfile().systemVersion = version;
    EXPECT_EQ(presenter().keyWindow(), game_) << version;
    // With no key window left, the query must answer null and not fall back to the game's window,
    // which is still visible.
    game_->resignKeyWindow();
    EXPECT_EQ(presenter().keyWindow(), nullptr) << version;
    game_->makeKeyWindow();
  }
  // A key window outside any foreground scene is still found.
  auto loose = std::make_shared<Window>(Rect{0, 0, 100, 100});
  loose->makeKeyAndVisible();
  EXPECT_EQ(presenter().keyWindow(), loose);
  // The loose window stays visible; only key status moves back to the game.
  presenter().restoreGameKeyWindow();
  EXPECT_TRUE(game_->isKeyWindow());
}

TEST_F(PresenterTest, SdkWindowLetsTouchesThroughExceptOnItsControls) {
  int gameTouches = 0;
  auto gameButton = std::make_shared<Button>();
  // Covers the whole portrait screen, so any touch that falls through the window above is counted.
  gameButton->setFrame({0, 0, 390, 844});
  gameButton->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++gameTouches; });
  game_->addSubview(gameButton);

  auto window = std::make_shared<SdkWindow>(Application::shared().connectedScenes().front());
  window->setBackgroundColor(Color::clear());
  // The high level puts this window in front of the game, so it is asked about each touch first.
  window->setWindowLevel(WindowLevel::Alert + 1000);
  window->setRootViewController(std::make_shared<BasePage>());
  int ballTaps = 0;
  auto ball = std::make_shared<Button>();
  ball->setFrame({100, 100, 60, 60});
  ball->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++ballTaps; });
  // The ball is added to the window itself, beside the root page's view. That view fills the rest
  // and must not swallow touches.
  window->addSubview(ball);
  window->makeKeyAndVisible();

  EXPECT_TRUE(Automation::tap({300, 600}));  // empty part: the game's
  EXPECT_EQ(gameTouches, 1);
  EXPECT_TRUE(Automation::tap({130, 130}));  // the control: the window's
  EXPECT_EQ(ballTaps, 1);
  // Still 1: a touch taken by the ball is not also delivered to the game beneath it.
  EXPECT_EQ(gameTouches, 1);
  EXPECT_TRUE(presenter().isSdkWindow(window.get()));
  EXPECT_FALSE(presenter().isSdkWindow(game_.get()));
  // The ball's window is never the game's.
  EXPECT_EQ(presenter().gameWindow(), game_);
}

}  // namespace
