// Toasts in virtual time: where each position puts the box, the spring in from its side, the
// timed and the manual dismissal, overlapping toasts, and touches going through to the game.
#include "sdk/ui/toast.h"

#include <gtest/gtest.h>

#include "platform/ui/animation.h"
#include "platform/ui/render.h"
#include "sdk/ui/presenter.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

// Shows real toasts over the fixture's game window and steps virtual time to watch them arrive and
// leave. showNow builds a toast at once and returns it; showTop and its relatives build on a later
// turn of the loop, so those tests run the loop and then search the window with toastsOn. The
// plain getters give a view's final values, while presentation() gives what is on screen in
// mid-animation. advance() moves the clock by an exact amount, whereas settle() runs until nothing
// is pending and so also runs out the dismissal timers.
class ToastTest : public widget_testing::WidgetTest {
 protected:
  // Picks toasts by type among the window's direct subviews and keeps their order, so game views
  // such as buttons don't count.
  std::vector<ToastPtr> toastsOn(const WindowPtr& window) {
    std::vector<ToastPtr> out;
    for (const auto& v : window->subviews())
      if (auto t = std::dynamic_pointer_cast<Toast>(v)) out.push_back(t);
    return out;
  }
};

TEST_F(ToastTest, EachPositionPlacesTheBoxAndSpringsInFromItsSide) {
  Rect screen = Screen::main().bounds();
  auto safe = Screen::main().safeAreaInsets();
  struct Case {
    ToastPosition position;
    Transform from;
  } cases[] = {{ToastPosition::Top, Transform::translation(0, -100)},
               {ToastPosition::Centre, Transform::scale(0.8, 0.8)},
               {ToastPosition::Bottom, Transform::translation(0, 100)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.position));
    // The 2 s timer is never reached: each toast is dismissed by hand after 0.3 s and has left
    // before the next one is shown.
    auto toast = Toast::showNow("Logged in", 2, c.position);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->superview(), game_);
    // The toast view itself covers the whole window whatever the position; only the box inside it
    // moves.
    EXPECT_EQ(toast->frame(), game_->bounds());
    EXPECT_EQ(toast->position(), c.position);
    Rect box = toast->boxView()->frame();
    EXPECT_NEAR(box.midX(), screen.midX(), 1e-9);
    switch (c.position) {
      case ToastPosition::Top:
        EXPECT_DOUBLE_EQ(box.minY(), safe.top + 30);
        break;
      case ToastPosition::Bottom:
        EXPECT_DOUBLE_EQ(box.maxY(), screen.maxY() - safe.bottom - 30);
        break;
      case ToastPosition::Centre:
        EXPECT_DOUBLE_EQ(box.midY(), screen.midY());
        break;
    }
    // The label sits 16 in from the sides and 10 from the top and bottom.
    Rect label = toast->messageLabel()->frame();
    EXPECT_DOUBLE_EQ(label.minX(), 16);
    EXPECT_DOUBLE_EQ(label.minY(), 10);
    // The margins count twice: 2 * 16 = 32 across and 2 * 10 = 20 down.
    EXPECT_DOUBLE_EQ(box.width(), label.width() + 32);
    EXPECT_DOUBLE_EQ(box.height(), label.height() + 20);
    // Where it starts, and where it ends 0.3 s later.
    EXPECT_DOUBLE_EQ(toast->presentation().alpha, 0);
    EXPECT_EQ(toast->boxView()->presentation().transform, c.from);
    // The final transform is set as soon as the animation starts, so the getter already reads
    // identity while the presentation is still at c.from.
    EXPECT_EQ(toast->boxView()->transform(), Transform());
    advance(0.3);
    EXPECT_DOUBLE_EQ(toast->presentation().alpha, 1);
    EXPECT_EQ(toast->boxView()->presentation().transform, Transform());
    toast->dismiss();
    advance(0.3);
  }
  EXPECT_TRUE(toastsOn(game_).empty());
}

TEST_F(ToastTest, ALongMessageWrapsInsideTheScreenLessForty) {
  std::string longText;
  // 30 repeats of 15 characters make 450, far too much for one line.
  for (int i = 0; i < 30; ++i) longText += "a long message ";
  auto toast = Toast::showNow(longText, 2, ToastPosition::Centre);
  ASSERT_TRUE(toast);
  Rect box = toast->boxView()->frame();
  EXPECT_LE(box.width(), Screen::main().bounds().width() - 40);
  // More than three line heights shows that the text wrapped, which the width limit alone would
  // not prove, since a cut-off line passes that too.
  EXPECT_GT(toast->messageLabel()->frame().height(), 3 * lineHeight(Font::system(14)));
}

TEST_F(ToastTest, TimedDismissalSlidesOutAndRemovesTheToast) {
  Toast::showTop("Two seconds");
  EXPECT_TRUE(toastsOn(game_).empty());  // built on the next turn
  // The timer starts when the toast is built, so this turn has to come before any time is
  // measured.
  turn();
  auto toasts = toastsOn(game_);
  ASSERT_EQ(toasts.size(), 1u);
  auto toast = toasts[0];
  EXPECT_TRUE(toast->hasDismissTimer());
  double boxHeight = toast->boxView()->frame().height();
  // 1.99 s and then 0.02 s more put the checks at 1.99 and 2.01, on either side of the 2 s limit.
  advance(1.99);
  EXPECT_FALSE(toast->isDismissing());
  advance(0.02);
  EXPECT_TRUE(toast->isDismissing());
  // A top toast leaves upwards by its own height plus 50: a box 40 high would end at -90.
  EXPECT_EQ(toast->boxView()->transform(), Transform::translation(0, -(boxHeight + 50)));
  EXPECT_DOUBLE_EQ(toast->alpha(), 0);
  EXPECT_EQ(toast->superview(), game_);  // still fading
  // The clock now stands at 2.26 s, by which time the fade must be over and the view removed.
  advance(0.25);
  EXPECT_FALSE(toast->superview());
}

TEST_F(ToastTest, DurationZeroStaysUntilDismissed) {
  // Zero and negative durations both mean no timer.
  for (double duration : {0.0, -1.0}) {
    auto toast = Toast::showNow("Stays", duration, ToastPosition::Bottom);
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->hasDismissTimer());
    advance(600);
    EXPECT_EQ(toast->superview(), game_);
    EXPECT_DOUBLE_EQ(toast->presentation().alpha, 1);
    double h = toast->boxView()->frame().height();
    toast->dismiss();
    // The second call comes while the toast is already leaving; it must neither change the slide's
    // target nor stop the removal.
    toast->dismiss();  // once is enough
    EXPECT_EQ(toast->boxView()->transform(), Transform::translation(0, h + 50));
    advance(0.25);
    EXPECT_FALSE(toast->superview());
  }
}

TEST_F(ToastTest, ToastsOverlapAndLetTouchesThrough) {
  auto button = std::make_shared<Button>();
  int taps = 0;
  // The inset keeps the button under the middle of the screen, where the centred toasts lie.
  button->setFrame(Screen::main().bounds().insetBy(20, 300));
  button->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++taps; });
  game_->addSubview(button);
  Toast::showCentre("First");
  Toast::showCentre("Second");
  Toast::showCentre("Third");
  settle();
  // runUntilIdle ran through their timers: show three more, without moving time.
  Toast::showCentre("First");
  Toast::showCentre("Second");
  turn();
  auto toasts = toastsOn(game_);
  // Exactly two also proves that the three earlier toasts are gone.
  ASSERT_EQ(toasts.size(), 2u);
  // The same height for both shows that toasts are neither queued nor stacked.
  EXPECT_EQ(toasts[0]->boxView()->frame().midY(), toasts[1]->boxView()->frame().midY());
  advance(0.3);
  // The point lies on both toast boxes, yet the tap must reach the button below, and only once.
  EXPECT_TRUE(Automation::tap(Screen::main().bounds().center()));
  EXPECT_EQ(taps, 1);
}

TEST_F(ToastTest, GoesOnTheKeyWindowAndNowhereWithoutOne) {
  auto sdkWindow = std::make_shared<Window>(Application::shared().connectedScenes().front());
  sdkWindow->makeKeyAndVisible();
  auto toast = Toast::showNow("On top", 2, ToastPosition::Top);
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->superview(), sdkWindow);
  sdkWindow->resignKeyWindow();
  game_->resignKeyWindow();
  EXPECT_FALSE(Toast::showNow("Nowhere", 2, ToastPosition::Top));
  auto toasts = [&] {
    int n = 0;
    for (const auto& window : {sdkWindow, game_})
      for (const auto& v : window->subviews()) n += std::dynamic_pointer_cast<Toast>(v) != nullptr;
    return n;
  };
  int before = toasts();  // the first one, still fading in
  Toast::showBottom("Nowhere either");
  turn();  // the posted show has run; a toast shown would still be on screen now
  // Neither window took it, not even the one that was key before.
  EXPECT_EQ(toasts(), before);
}

TEST_F(ToastTest, ShownAndTimedOutAHundredTimesLeavesNothingBehind) {
  long views = View::liveCount();
  for (int i = 0; i < 100; ++i) {
    // i % 3 cycles through the positions, which relies on their values being 0 to 2.
    Toast::show("Toast " + std::to_string(i), 1, static_cast<ToastPosition>(i % 3));
    settle();
  }
  auto manual = Toast::showNow("manual", 0, ToastPosition::Top);
  manual->dismiss();
  // The test's own reference would keep the toast alive and spoil the count.
  manual.reset();
  settle();
  EXPECT_EQ(View::liveCount(), views);
}

}  // namespace
