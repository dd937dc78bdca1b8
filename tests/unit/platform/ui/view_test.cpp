/*
 * Drives the view layer through real windows, views, recognisers and layout pins, with touches
 * sent by Automation or points passed straight to hitTest. A test builds its own small tree on a
 * window from makeWindow, acts on it, then reads back frames, tap counters or gesture states. The
 * literal coordinates rest on the fixture's default profile, whose screen is 390 points wide with
 * a top safe inset of 47, so a changed default profile changes the expected numbers.
 */
#include <gtest/gtest.h>

#include "platform/device/interface_orientation.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/layout.h"
#include "platform/ui/render.h"
#include "tests/unit/platform/ui/ui_fixture.h"

namespace platform::ui {
namespace {

using ViewTest = UiTest;

TEST_F(ViewTest, TheDeviceLayerReportsTheOrientationTheInterfaceShows) {
  // The launch value 0 is expected to be shown as 1, while 1 and 3 are shown as they are.
  for (int launch : {0, 1, 3}) {
    Environment::shared().mutableProfile().orientation = launch;
    Application::resetForTesting();
    auto& app = Application::shared();
    EXPECT_EQ(app.statusBarOrientation(), launch == 0 ? 1 : launch);
    EXPECT_EQ(InterfaceOrientationState::current(), app.statusBarOrientation()) << launch;
    auto w = makeWindow();
    // The window already exists when the orientation changes, so its frame has to follow the
    // screen without the test setting it.
    app.setStatusBarOrientation(4);
    EXPECT_EQ(InterfaceOrientationState::current(), 4);
    EXPECT_GT(Screen::main().bounds().size.width, Screen::main().bounds().size.height);
    EXPECT_EQ(w->frame(), Screen::main().bounds());  // the full-screen window turned with it
  }
}

TEST_F(ViewTest, HitTestingFollowsTransformsAndSkipsHiddenOrInertViews) {
  auto w = makeWindow();
  auto parent = std::make_shared<View>(Rect(100, 100, 100, 100));
  auto child = std::make_shared<View>(Rect(0, 0, 50, 50));
  parent->addSubview(child);
  w->addSubview(parent);
  // The parent covers 100 to 200 on both axes and the child 100 to 150, so 110 lands in the child
  // and 180 in the parent alone.
  EXPECT_EQ(w->hitTest({110, 110}), child);
  EXPECT_EQ(w->hitTest({180, 180}), parent);

  parent->setTransform(Transform::translation(100, 0));  // now covers x 200…300
  // The child moves with its parent to x 200 to 250. The old place at 110 is now empty, so the
  // window itself answers.
  EXPECT_EQ(w->hitTest({210, 110}), child);
  EXPECT_EQ(w->hitTest({110, 110}), w);
  parent->setTransform(Transform::scale(2, 2));  // about the centre: 50…250
  // The child is the parent's top left quarter, so at double size it covers 50 to 150 and takes
  // the point at 60.
  EXPECT_EQ(w->hitTest({60, 60}), child);
  parent->setTransform(Transform::identity());

  struct Case {
    const char* name;
    std::function<void()> apply;
    ViewPtr expected;
  };
  // Switching off the child hands its area to the parent behind it. An inert parent takes its
  // whole subtree out, child included, and the window is what remains.
  std::vector<Case> cases = {
      {"hidden child", [&] { child->setHidden(true); }, parent},
      {"inert child", [&] { child->setUserInteractionEnabled(false); }, parent},
      {"transparent child", [&] { child->setAlpha(0); }, parent},
      {"inert parent", [&] { parent->setUserInteractionEnabled(false); }, w},
  };
  for (auto& c : cases) {
    c.apply();
    EXPECT_EQ(w->hitTest({110, 110}), c.expected) << c.name;
    // All four switches go back after each case, whichever was used, so that one case cannot
    // colour the next.
    child->setHidden(false);
    child->setUserInteractionEnabled(true);
    child->setAlpha(1);
    parent->setUserInteractionEnabled(true);
  }
  // Coordinates convert both ways through the transform.
  parent->setTransform(Transform::translation(10, 20));
  // The parent's origin 100,100 plus the shift 10,20 plus the point 5,5 gives 115,125; the child's
  // own origin adds nothing.
  EXPECT_EQ(child->convertPoint({5, 5}, nullptr), (Point{115, 125}));
  EXPECT_EQ(child->convertPointFrom({115, 125}, nullptr), (Point{5, 5}));
}

// A window that takes touches on its subviews but gives up those that hit nothing except itself.
// Returning null lets the search go on to the window below. The base call must stay qualified, or
// hitTest would call itself without end.
class PassThroughWindow : public Window {
 public:
  using Window::Window;
  ViewPtr hitTest(Point p) override {
    auto hit = Window::hitTest(p);
    return hit.get() == this ? nullptr : hit;
  }
};

TEST_F(ViewTest, WindowsStackByLevelAndPassThroughWindowsLetTouchesFall) {
  auto& app = Application::shared();
  auto game = makeWindow();
  auto gameButton = std::make_shared<Button>();
  gameButton->setFrame({0, 0, 390, 844});
  int gameTaps = 0;
  gameButton->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++gameTaps; });
  game->addSubview(gameButton);

  auto overlay = std::make_shared<PassThroughWindow>(app.connectedScenes().front());
  overlay->setWindowLevel(WindowLevel::Alert + 1000);
  overlay->makeKeyAndVisible();
  auto ball = std::make_shared<Button>();
  ball->setFrame({300, 400, 60, 60});
  int ballTaps = 0;
  ball->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++ballTaps; });
  overlay->addSubview(ball);

  EXPECT_TRUE(overlay->isKeyWindow());
  EXPECT_FALSE(game->isKeyWindow());
  // Being key does not depend on level: the game window becomes key again while the overlay stays
  // above it.
  game->makeKeyWindow();
  EXPECT_EQ(app.keyWindow(), game);

  // The first tap misses the ball and falls through the overlay to the game's button. The second
  // is inside the ball, which covers 300 to 360 by 400 to 460, and must not reach the button below
  // as well.
  Automation::tap({100, 100});
  Automation::tap({320, 420});
  EXPECT_EQ(gameTaps, 1);
  EXPECT_EQ(ballTaps, 1);

  // Order: level first, then the order windows were shown.
  auto status = makeWindow(WindowLevel::StatusBar + 100);
  auto second = makeWindow(WindowLevel::StatusBar + 100);
  auto order = app.visibleWindowsByLevel();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], game);
  EXPECT_EQ(order[1], status);
  EXPECT_EQ(order[2], second);
  EXPECT_EQ(order[3], overlay);
  EXPECT_EQ(app.keyWindow(), second);
  // Hiding the key window leaves the application with none; the role does not pass to another
  // visible window.
  second->setHidden(true);
  EXPECT_EQ(app.keyWindow(), nullptr);
}

TEST_F(ViewTest, TapAndPanAreDecidedByMovement) {
  auto w = makeWindow();
  auto target = std::make_shared<View>(Rect(0, 0, 390, 844));
  w->addSubview(target);
  int taps = 0;
  std::vector<GestureState> panStates;
  Point lastTranslation;
  auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
  auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
    panStates.push_back(g.state());
    // The cast holds because this handler is given to the pan recogniser alone.
    lastTranslation = static_cast<PanGestureRecognizer&>(g).translationIn(w.get());
  });
  target->addGestureRecognizer(tap);
  target->addGestureRecognizer(pan);

  struct Case {
    std::vector<Point> path;
    int taps;
    bool panned;
  };
  // The wobble moves about 7 points and the pans 60, so the limit between tap and pan is known
  // here only to lie somewhere between those distances.
  std::vector<Case> cases = {
      {{{100, 100}, {100, 100}}, 1, false},
      {{{100, 100}, {106, 104}}, 1, false},  // a wobble is still a tap
      {{{100, 100}, {160, 100}}, 0, true},
      {{{100, 100}, {100, 40}}, 0, true},
  };
  for (auto& c : cases) {
    taps = 0;
    panStates.clear();
    Automation::drag(c.path);
    EXPECT_EQ(taps, c.taps) << c.path.back().x << "," << c.path.back().y;
    EXPECT_EQ(!panStates.empty(), c.panned);
    // Without a pan the state list is empty and front() would be invalid, and lastTranslation
    // would still hold an earlier case's value.
    if (c.panned) {
      EXPECT_EQ(panStates.front(), GestureState::Began);
      EXPECT_EQ(panStates.back(), GestureState::Ended);
      EXPECT_EQ(lastTranslation, c.path.back() - c.path.front());
    }
  }

  // A button inside keeps its taps from the surrounding recogniser, but a pan cancels it.
  auto b = std::make_shared<Button>();
  b->setFrame({0, 0, 200, 200});
  int ups = 0, cancels = 0;
  b->addAction(ControlEvent::TouchUpInside, [&](Control&) { ++ups; });
  b->addAction(ControlEvent::TouchCancel, [&](Control&) { ++cancels; });
  target->addSubview(b);
  taps = 0;
  Automation::tap({50, 50});
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(taps, 0);
  // The drag ends at 150,50, still inside the button, so the missing second TouchUpInside comes
  // from the pan taking over and not from the finger leaving.
  Automation::drag({{50, 50}, {150, 50}});
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(cancels, 1);
}

TEST_F(ViewTest, LayoutHelperPinsToSafeAreaAndSiblings) {
  auto w = makeWindow();
  auto page = std::make_shared<View>(w->bounds());
  w->addSubview(page);
  auto header = std::make_shared<View>();
  auto label = std::make_shared<Label>("Hello");
  page->addSubview(header);
  page->addSubview(label);
  // This first set of pins is dropped by clear() below, so its bottom edge has no part in the
  // result.
  pin(header).safeEdges(page, {8, 16, 0, 16}).height(44);
  // The bottom pin would fight the height: the last pair wins (top + height).
  pin(header)
      .clear()
      .top(safeAnchors(page).top, 8)
      .left(anchors(page).left, 16)
      .right(anchors(page).right, -16)
      .height(44);
  // The label gets a top and a centre but no width, which therefore has to come from its text.
  pin(label).top(anchors(header).bottom, 10).centerX(anchors(page).centerX);
  w->layoutIfNeeded();
  // The width is 390 less 16 on each side, 358. The header starts at 55 and ends at 99, which puts
  // the label at 109.
  EXPECT_EQ(header->frame(), Rect(16, 47 + 8, 390 - 32, 44));
  EXPECT_NEAR(label->frame().midX(), 195, 0.5);
  EXPECT_EQ(label->frame().y(), 47 + 8 + 44 + 10);
  EXPECT_GT(label->frame().width(), 20);

  std::vector<ViewPtr> row;
  for (int i = 0; i < 3; ++i) row.push_back(std::make_shared<View>(Rect(0, 0, 50, 50)));
  // Three views of 50 leave 200 of the 350 points, shared over four gaps of 50: x is 50, 150 and
  // 250. Vertically (100 - 50) / 2 gives 25.
  layoutEqualSpacingRow(row, {0, 0, 350, 100});
  EXPECT_EQ(row[0]->frame(), Rect(50, 25, 50, 50));
  EXPECT_EQ(row[2]->frame(), Rect(250, 25, 50, 50));
}

}  // namespace
}  // namespace platform::ui
