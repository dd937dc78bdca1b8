// The lifetime model pages rely on: callbacks that hold their page weakly, live counts that leak
// tests read, and the main-thread rule for views.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/weak_target.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/render.h"
#include "platform/ui/view_controller.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using LifetimeTest = UiTest;

// A page wired the way SDK pages are: a button, a gesture, a repeating timer and an observer,
// all pointing back at the page.
class WiredPage : public ViewController {
 public:
  // The counter is shared so that a test can still read it after the page is gone, or add up taps
  // over many pages.
  explicit WiredPage(std::shared_ptr<int> taps) : taps_(std::move(taps)) {}
  ~WiredPage() override { timer_.cancel(); }
  void viewDidLoad() override {
    auto button = std::make_shared<Button>();
    button->setTitle("Go");
    button->setFrame({20, 100, 200, 44});
    // The page owns its view, the view owns the button and the button owns this action. A strong
    // reference back to the page would close that loop and keep all of them alive.
    button->addAction(ControlEvent::TouchUpInside, weakTarget(this, &WiredPage::tapped));
    view()->addSubview(button);
    auto tap = std::make_shared<TapGestureRecognizer>(
        weakTarget(this, [](WiredPage& p, GestureRecognizer&) { ++p.backgroundTaps; }));
    tap->shouldBegin = weakTarget(this, [](WiredPage& p, GestureRecognizer&) { return p.acceptsTaps; });
    view()->addGestureRecognizer(tap);
    ticker_ = MainLoop::shared().repeating(1, weakTarget(this, &WiredPage::tick));
    // Main-loop delivery queues a post made on another thread until the loop runs, so pokes is
    // changed on the main thread only.
    observer_ = NotificationCenter::shared().addObserver("poke", weakTarget(this, &WiredPage::poked),
                                                         NotificationCenter::Delivery::MainLoop);
  }
  void tapped() { ++*taps_; }
  void tick() { ++ticks; }
  void poked(const Notification& n) { pokes.push_back(n.payload.textOr("")); }

  int backgroundTaps = 0, ticks = 0;
  bool acceptsTaps = true;
  std::vector<std::string> pokes;

 private:
  std::shared_ptr<int> taps_;
  TimerHandle timer_;
  TimerHandle ticker_;  // deliberately not cancelled: the weak target must be enough
  NotificationCenter::ObserverToken observer_;
};

TEST_F(LifetimeTest, WeakTargetsReachALivePageAndDoNothingOnceItIsGone) {
  // Live counts cover the whole process, so the test compares against these starting values rather
  // than against zero.
  long views = View::liveCount(), pages = ViewController::liveCount(), windows = Window::liveCount();
  auto taps = std::make_shared<int>(0);
  // Watches the page without keeping it alive.
  std::weak_ptr<WiredPage> weak;
  {
    auto w = makeWindow();
    auto page = std::make_shared<WiredPage>(taps);
    weak = page;
    w->setRootViewController(page);
    EXPECT_EQ(ViewController::liveCount(), pages + 1);
    EXPECT_GT(View::liveCount(), views + 1);
    EXPECT_EQ(Window::liveCount(), windows + 1);
    EXPECT_TRUE(Automation::tapText("Go"));
    EXPECT_EQ(*taps, 1);
    EXPECT_TRUE(Automation::tap({200, 500}));
    page->acceptsTaps = false;  // the answer of a weakly held shouldBegin reaches the page too
    // The tap is still delivered, but shouldBegin answers false, so backgroundTaps stays at 1 from
    // the tap before.
    EXPECT_TRUE(Automation::tap({200, 500}));
    EXPECT_EQ(page->backgroundTaps, 1);
    // A one-second timer fires at 1 and 2 within 2.5 s, hence two ticks.
    loop().advance(2.5);
    EXPECT_EQ(page->ticks, 2);
    // The join makes sure the post has happened before the loop is run to deliver it.
    std::thread([] { NotificationCenter::shared().post("poke", Value("a")); }).join();
    loop().runUntilIdle();
    EXPECT_EQ(page->pokes, std::vector<std::string>{"a"});
    w->setHidden(true);
    w->setRootViewController(nullptr);
  }
  // Nothing the page registered kept it (or its views) alive.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(ViewController::liveCount(), pages);
  EXPECT_EQ(View::liveCount(), views);
  EXPECT_EQ(Window::liveCount(), windows);
  // Its timer and a queued observer call fire into nothing.
  NotificationCenter::shared().post("poke", Value("b"));
  // Spans three more periods of the ticker, which nobody cancelled. Its weak target must turn each
  // firing into nothing.
  loop().advance(3);
  loop().runUntilIdle();
  EXPECT_EQ(*taps, 1);
}

TEST_F(LifetimeTest, OpeningAndClosingAPageAHundredTimesLeavesNothingBehind) {
  auto taps = std::make_shared<int>(0);
  long views = View::liveCount(), pages = ViewController::liveCount();
  for (int i = 0; i < 100; ++i) {
    auto w = makeWindow(WindowLevel::StatusBar + 100);
    // Each round makes two wired pages, the root and the one pushed below, so 200 pages must be
    // gone at the end.
    auto nav = std::make_shared<NavigationController>(std::make_shared<WiredPage>(taps));
    w->setRootViewController(nav);
    nav->pushViewController(std::make_shared<WiredPage>(taps));
    Renderer::renderScreen(1);
    Automation::tapText("Go");
    // Just over one timer period, so tickers get to fire before their pages are closed.
    loop().advance(1.1);
    w->setHidden(true);
    // Iterates over a copy, because removing a view changes the list that subviews() reads.
    for (auto& s : std::vector<ViewPtr>(w->subviews())) s->removeFromSuperview();
    w->setRootViewController(nullptr);
  }
  loop().runUntilIdle();
  // One tap per round: only one of the two "Go" buttons, not both, receives it.
  EXPECT_EQ(*taps, 100);
  EXPECT_EQ(ViewController::liveCount(), pages);
  EXPECT_EQ(View::liveCount(), views);
}

TEST_F(LifetimeTest, WeakTargetsAnswerNothingForAGoneTarget) {
  auto target = std::make_shared<std::vector<int>>();
  auto add = weakTarget(target, [](std::vector<int>& v, int x) {
    v.push_back(x);
    return true;
  });
  auto size = weakTarget(target, &std::vector<int>::size);
  EXPECT_TRUE(add(4));
  EXPECT_EQ(size(), 1u);
  std::function<bool(int)> asFunction = add;
  // Neither the wrappers nor the std::function copy own the vector, so this frees it. Later calls
  // answer with the empty value of their return type: false for bool, 0 for a size.
  target.reset();
  EXPECT_FALSE(asFunction(5));
  EXPECT_EQ(size(), 0u);
}

TEST(ViewThreadDeathTest, ChangingAViewOffTheMainThreadStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds do not check";
#else
  // The threadsafe style runs the test program anew for the child instead of only forking, which
  // suits statements that start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so its loop reset does not touch this one. The text is
  // matched against what the child writes to stderr.
  EXPECT_DEATH(
      {
        MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
        auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
        std::thread([v] { v->setFrame({0, 0, 20, 20}); }).join();
      },
      "View::setFrame called off the main thread");
  EXPECT_DEATH(
      {
        MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
        auto parent = std::make_shared<View>();
        std::thread([parent] { parent->addSubview(std::make_shared<View>()); }).join();
      },
      "off the main thread");
#endif
}

}  // namespace
}  // namespace platform::ui
