// The floating ball in virtual time, driven through the toolkit's touch injection: its first show
// and rest, snapping (the left-first tie, the 5-point rule, clamping), the hide zone with the
// confirmation, the near and inside feedback with the haptic, taps with the badge rules, the
// insets and the hide zone by orientation, the stored position across a relaunch, touches
// falling through to the game, and a leak test over showing and hiding.
#include "sdk/ui/floating_ball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/image_loader.h"
#include "platform/ui/render.h"
#include "platform/ui/text.h"
#include "sdk/config/sdk_config.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/testing.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace platform::graphics {
inline void PrintTo(const Point& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ")";
}
inline void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
}  // namespace platform::graphics
namespace platform {
inline void PrintTo(const EdgeInsets& e, std::ostream* os) {
  *os << "{" << e.top << ", " << e.left << ", " << e.bottom << ", " << e.right << "}";
}
}  // namespace platform
namespace sdk {
inline void PrintTo(BallEdge e, std::ostream* os) {
  *os << "edge " << static_cast<int>(e);
}
}  // namespace sdk

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;
using platform::Value;

// The game's picture: it counts the touches that reach it.
class GameView : public View {
 public:
  int touches = 0;
  void touchesBegan(const std::vector<Touch>&) override { ++touches; }
};

class FloatingBallTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    // Time moves only when a test says so: the rest timer must not fire on its own.
    MainLoop::shared().setAutoAdvance(false);
    makeGame();
  }
  void TearDown() override {
    PageRouter::resetForTesting();
    game_.reset();
    gameView_.reset();
    FreshSampleDevice::TearDown();
  }

  void makeGame() {
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    gameView_ = std::make_shared<GameView>();
    gameView_->setFrame(game_->bounds());
    game_->addSubview(gameView_);
    game_->makeKeyAndVisible();
  }

  static FloatingBallPtr ball() { return FloatingBall::shared(); }
  static void turn() { MainLoop::shared().runUntilIdle(); }
  static void advance(double seconds) { MainLoop::shared().advance(seconds); }
  // Shows the ball and lets its first snap (the badge dot going to its corner) end.
  static void showBall() {
    showBallNow();
    advance(FloatingBall::kAnimationDuration);
  }
  static void showBallNow() {
    FloatingBall::show();
    turn();
  }
  // A drag from the ball's centre, so the ball's centre follows the finger (until clamped).
  static void dragBallTo(Point to) { Automation::drag({ball()->center(), to}); }
  static void dragBallAlong(std::vector<Point> path) {
    path.insert(path.begin(), ball()->center());
    Automation::drag(path);
  }
  static void touch(TouchPhase phase, Point p) { Application::shared().sendTouch(1, phase, p); }
  static std::size_t haptics() { return Application::shared().records("haptic").size(); }
  static AlertViewPtr topAlert() {
    auto top = Presenter::shared().topWindow();
    if (!top) return nullptr;
    top->layoutIfNeeded();
    auto root = top->rootViewController();
    return root ? std::dynamic_pointer_cast<AlertView>(root->view()) : nullptr;
  }
  static std::optional<std::string> storedPosition() {
    return platform::UserDefaults::standard().text(str(StyleFactory::uiTheme()->ballPositionKey));
  }

  WindowPtr game_;
  std::shared_ptr<GameView> gameView_;
};

// The default phone (390 × 844, safe area 47 / 34) in portrait: insets 37, 5, 15, 5, so the
// movement area is (5, 37, 380, 792) and the ball's awake place on the right edge is x 345.
const Rect kPortraitArea{5, 37, 380, 792};

TEST_F(FloatingBallTest, FirstShowOnTheRightEdgeThenRestsThreeSecondsLater) {
  showBallNow();
  auto b = ball();
  auto window = b->ballWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->className(), "SdkWindow");
  EXPECT_DOUBLE_EQ(window->windowLevel(), WindowLevel::Alert + 1000);
  EXPECT_FALSE(window->isHidden());
  EXPECT_TRUE(window->clipsToBounds());
  EXPECT_EQ(window->windowScene(), Application::shared().connectedScenes().front());
  EXPECT_TRUE(std::dynamic_pointer_cast<BasePage>(window->rootViewController()));
  // Key status stays with the game.
  EXPECT_TRUE(game_->isKeyWindow());
  EXPECT_EQ(b->rememberedWindow(), game_);

  EXPECT_EQ(b->insets(), (platform::EdgeInsets{37, 5, 15, 5}));
  EXPECT_EQ(b->referenceRect(), Screen::main().bounds());
  EXPECT_EQ(b->movementArea(), kPortraitArea);
  EXPECT_EQ(b->frame(), (Rect{315, 403, 60, 60}));
  EXPECT_EQ(b->edge(), BallEdge::Right);
  EXPECT_EQ(b->imageView()->frame(), b->bounds());
  EXPECT_TRUE(b->imageView()->image());               // the theme's ball picture
  EXPECT_EQ(b->badgeDot()->center(), (Point{0, 0}));  // top-left on the right edge
  EXPECT_TRUE(b->badgeDot()->isHidden());
  EXPECT_TRUE(b->isRestTimerRunning());

  // The hide zone: a quarter disc in the bottom-right corner, invisible at rest.
  EXPECT_EQ(b->hideZone()->frame(), (Rect{270, 724, 240, 240}));
  EXPECT_DOUBLE_EQ(b->hideZone()->cornerRadius(), 120);
  EXPECT_DOUBLE_EQ(b->hideZone()->alpha(), 0);
  EXPECT_EQ(b->hideZoneLabel()->center(), (Point{80, 60}));
  EXPECT_EQ(b->hideZoneLabel()->text(), str(StyleFactory::uiTexts()->txtBallZone));

  advance(2.9);
  EXPECT_DOUBLE_EQ(b->imageView()->presentation().alpha, 1);
  EXPECT_DOUBLE_EQ(b->presentation().center.x, 345);
  advance(0.1);  // 3 s after the show: it starts to rest
  EXPECT_FALSE(b->isRestTimerRunning());
  advance(0.15);
  EXPECT_GT(b->presentation().center.x, 345);
  EXPECT_LT(b->presentation().center.x, 355);
  advance(0.15);
  EXPECT_DOUBLE_EQ(b->imageView()->presentation().alpha, 0.5);
  EXPECT_EQ(b->presentation().center, (Point{355, 433}));  // 10 points to the right
  EXPECT_EQ(b->badgeDot()->center(), (Point{0, 0}));       // the dot moves with the ball
}

TEST_F(FloatingBallTest, ShowingAgainWhileRestingSnapsBackButStaysDim) {
  showBall();
  advance(3.3);
  ASSERT_DOUBLE_EQ(ball()->center().x, 355);
  auto window = ball()->ballWindow();
  showBallNow();
  EXPECT_EQ(ball()->ballWindow(), window);  // the same window
  EXPECT_TRUE(ball()->isSnapping());
  advance(0.3);
  EXPECT_FALSE(ball()->isSnapping());
  EXPECT_EQ(ball()->presentation().center, (Point{345, 433}));
  EXPECT_DOUBLE_EQ(ball()->imageView()->alpha(), 0.5);
  EXPECT_TRUE(game_->isKeyWindow());
  // A drag wakes it.
  dragBallTo({200, 300});
  EXPECT_DOUBLE_EQ(ball()->imageView()->alpha(), 1);
}

TEST_F(FloatingBallTest, ADropSnapsToTheNearestEdgeLeftWinningTies) {
  struct Case {
    const char* name;
    Point drop;
    BallEdge edge;
    Point target;
  };
  const Case cases[] = {
      // Exactly halfway between the side edges: left comes first.
      {"tie left-right", {195, 433}, BallEdge::Left, {45, 433}},
      {"near the right", {300, 500}, BallEdge::Right, {345, 500}},
      {"near the top", {200, 80}, BallEdge::Top, {200, 77}},
      {"near the bottom", {150, 790}, BallEdge::Bottom, {150, 789}},
      // A corner: the left edge and the top are as near; the sides come first.
      {"tie left-top", {50, 82}, BallEdge::Left, {45, 82}},
      // Dragged past the area: clamped first, then snapped.
      {"off the area", {-100, 433}, BallEdge::Left, {45, 433}},
  };
  showBall();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    advance(1);  // any running snap is over
    dragBallTo(c.drop);
    EXPECT_EQ(ball()->edge(), c.edge);
    EXPECT_EQ(ball()->center(), c.target);
    EXPECT_TRUE(ball()->isRestTimerRunning());
    advance(0.3);
    EXPECT_FALSE(ball()->isSnapping());
    EXPECT_EQ(ball()->presentation().center, c.target);
  }
}

TEST_F(FloatingBallTest, ADropNearerThanFivePointsToItsTargetOnTheSameEdgeDoesNotMove) {
  showBall();
  ASSERT_EQ(ball()->center(), (Point{345, 433}));
  // Out and back to 3 points left of the right-edge target.
  dragBallAlong({{345, 400}, {342, 433}});
  EXPECT_FALSE(ball()->isSnapping());
  EXPECT_EQ(ball()->center(), (Point{342, 433}));
  EXPECT_EQ(Animator::activeCount(), 0u);
  EXPECT_TRUE(ball()->isRestTimerRunning());  // the rest comes all the same

  // 6 points away, it snaps.
  dragBallAlong({{345, 400}, {339, 433}});
  EXPECT_TRUE(ball()->isSnapping());
  EXPECT_EQ(ball()->center(), (Point{345, 433}));
}

TEST_F(FloatingBallTest, DragWakesTheBallAndTheSnappingBallTakesNoTouches) {
  showBall();
  advance(3.3);  // resting
  dragBallTo({100, 300});
  EXPECT_DOUBLE_EQ(ball()->imageView()->alpha(), 1);
  ASSERT_TRUE(ball()->isSnapping());
  // While it snaps, a touch where it is shown reaches the game and moves nothing.
  advance(0.1);
  Point shown = ball()->presentation().center;
  int before = gameView_->touches;
  touch(TouchPhase::Began, shown);
  touch(TouchPhase::Moved, {200, 320});
  advance(0.3);
  EXPECT_FALSE(ball()->isSnapping());
  touch(TouchPhase::Moved, {250, 340});
  touch(TouchPhase::Ended, {250, 340});
  EXPECT_EQ(gameView_->touches, before + 1);
  EXPECT_EQ(ball()->center(), (Point{45, 300}));
}

// Portrait: the hide zone is (270, 724, 240, 240); a centre at (340, 780) is inside it.
TEST_F(FloatingBallTest, ADropOnTheHideZoneAsksAndCancelSendsTheBallBack) {
  showBall();
  dragBallTo({340, 780});
  EXPECT_EQ(ball()->center(), (Point{340, 780}));  // where it was dropped
  EXPECT_FALSE(ball()->isSnapping());
  EXPECT_FALSE(ball()->isRestTimerRunning());
  turn();
  auto alert = topAlert();
  ASSERT_TRUE(alert);
  EXPECT_FALSE(alert->titleLabel());
  EXPECT_EQ(alert->messageLabel()->text(), str(StyleFactory::uiTexts()->txtHideBallConfirm));
  ASSERT_EQ(alert->buttons().size(), 2u);
  EXPECT_EQ(alert->buttons()[0]->title(ControlStateNormal), str(StyleFactory::uiTexts()->txtCancelled));
  EXPECT_EQ(alert->buttons()[1]->title(ControlStateNormal), str(StyleFactory::uiTexts()->txtConfirm));
  // The zone fades out while the alert is up.
  advance(0.3);
  EXPECT_DOUBLE_EQ(ball()->hideZone()->presentation().alpha, 0);
  EXPECT_EQ(ball()->center(), (Point{340, 780}));

  ASSERT_TRUE(Automation::tap(alert->buttons()[0]->screenFrame().center()));
  advance(0.5);  // fade out, close, completion
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  ASSERT_TRUE(ball()->ballWindow());
  EXPECT_EQ(ball()->edge(), BallEdge::Right);
  EXPECT_EQ(ball()->center(), (Point{345, 780}));
  EXPECT_TRUE(ball()->isRestTimerRunning());
  EXPECT_EQ(storedPosition(), "{345, 780}");
}

TEST_F(FloatingBallTest, ConfirmingTheHideRemovesTheBallUntilTheNextShow) {
  showBall();
  long windows = Window::liveCount();
  dragBallTo({340, 780});
  turn();
  auto alert = topAlert();
  ASSERT_TRUE(alert);
  advance(0.3);
  ASSERT_TRUE(Automation::tap(alert->buttons()[1]->screenFrame().center()));
  alert.reset();
  advance(0.5);
  EXPECT_FALSE(ball()->ballWindow());
  EXPECT_EQ(Window::liveCount(), windows - 1);  // the ball's window is gone
  EXPECT_TRUE(game_->isKeyWindow());
  EXPECT_FALSE(storedPosition());
  // Nothing of the ball takes touches any more.
  EXPECT_EQ(Application::shared().hitTest({340, 780}), gameView_);

  showBall();
  ASSERT_TRUE(ball()->ballWindow());
  EXPECT_EQ(ball()->center(), (Point{345, 433}));
}

TEST_F(FloatingBallTest, EnteringTheHideZonePlaysTheHapticOncePerEntry) {
  showBall();
  auto zone = ball()->hideZone();
  touch(TouchPhase::Began, {345, 433});
  touch(TouchPhase::Moved, {345, 420});  // the pan begins
  touch(TouchPhase::Moved, {300, 600});  // near: y ≥ 724 − 280
  EXPECT_TRUE(ball()->nearZone());
  EXPECT_FALSE(ball()->inZone());
  EXPECT_EQ(zone->transform(), Transform::scale(1.2, 1.2));
  EXPECT_DOUBLE_EQ(zone->alpha(), 1);
  advance(0.15);
  EXPECT_GT(zone->presentation().alpha, 0);
  EXPECT_LT(zone->presentation().alpha, 1);
  EXPECT_EQ(haptics(), 0u);

  for (Point p : {Point{330, 760}, Point{335, 770}, Point{340, 780}}) touch(TouchPhase::Moved, p);
  EXPECT_TRUE(ball()->inZone());
  EXPECT_TRUE(ball()->dropHides());
  EXPECT_EQ(zone->transform(), Transform::scale(1.3, 1.3));
  ASSERT_EQ(haptics(), 1u);
  auto record = Application::shared().records("haptic").front().detail;
  EXPECT_EQ(record["impact"], Value("medium"));
  EXPECT_EQ(record["prepared"], Value(true));

  // Out of the zone (still near; the zone is measured as shown, 1.3 times its size): back to
  // 1.2 at once.
  touch(TouchPhase::Moved, {200, 650});
  EXPECT_FALSE(ball()->inZone());
  EXPECT_FALSE(ball()->dropHides());
  EXPECT_EQ(zone->transform(), Transform::scale(1.2, 1.2));
  EXPECT_EQ(zone->presentation().transform, Transform::scale(1.2, 1.2));
  // In again: the haptic again.
  touch(TouchPhase::Moved, {300, 760});
  touch(TouchPhase::Moved, {310, 770});
  EXPECT_EQ(haptics(), 2u);
  // Far away: the zone fades out, a drop there just snaps.
  touch(TouchPhase::Moved, {100, 200});
  EXPECT_FALSE(ball()->nearZone());
  EXPECT_FALSE(ball()->inZone());
  EXPECT_DOUBLE_EQ(zone->alpha(), 0);
  touch(TouchPhase::Ended, {100, 200});
  EXPECT_TRUE(zone->transform().isIdentity());
  turn();
  EXPECT_FALSE(topAlert());
  EXPECT_EQ(ball()->edge(), BallEdge::Left);
  EXPECT_EQ(haptics(), 2u);
}

TEST_F(FloatingBallTest, TheNearTestGrowsTheZoneBy100InLandscapeAnd280InPortrait) {
  struct Case {
    int orientation;
    Point centre;
    bool near;
  };
  // Portrait zone (270, 724, 240, 240); landscape zone (332, 300, 180, 180) on 844 × 390.
  const Case cases[] = {
      {OrientationPortrait, {200, 450}, true},         // 274 above the zone
      {OrientationPortrait, {200, 440}, false},        // 284 above
      {OrientationPortrait, {40, 790}, true},          // 230 to the left
      {OrientationLandscapeRight, {420, 210}, true},   // 90 above the zone
      {OrientationLandscapeRight, {420, 150}, false},  // 150 above: near in portrait terms
      {OrientationLandscapeRight, {100, 330}, true},   // 232 to the left
      {OrientationLandscapeRight, {800, 330}, false},  // 288 to the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.orientation << " (" << c.centre.x << ", " << c.centre.y << ")");
    Application::shared().setStatusBarOrientation(c.orientation);
    showBall();
    advance(1);
    Point start = ball()->center();
    touch(TouchPhase::Began, start);
    touch(TouchPhase::Moved, {start.x, start.y - 20});
    touch(TouchPhase::Moved, c.centre);
    ASSERT_EQ(ball()->center(), c.centre);
    EXPECT_EQ(ball()->nearZone(), c.near);
    touch(TouchPhase::Ended, c.centre);
    advance(1);
  }
}

TEST_F(FloatingBallTest, BadgeTypes) {
  auto theme = StyleFactory::uiTheme();
  auto message = [&](const Text& type, const std::string& link = "") {
    platform::Dict d;
    if (type) d.set(str(theme->badgeTypeKey), Value(*type));
    if (!link.empty()) d.set(str(theme->badgeLinkKey), Value(link));
    return Value(std::move(d));
  };
  showBall();
  auto b = ball();
  std::vector<Text> links;
  int taps = 0;
  b->setTapHandler([&](const Text& link) {
    ++taps;
    links.push_back(link);
  });
  auto dot = b->badgeDot();
  auto tapBall = [&] { ASSERT_TRUE(Automation::tap(b->screenFrame().center())); };

  struct Step {
    const char* name;
    Text type;
    bool before;
    bool after;
  };
  const Step steps[] = {
      {"show", theme->badgeTypeShow, false, true},
      {"another type keeps it shown", Text("unknown"), true, true},
      {"no type keeps it", std::nullopt, true, true},
      {"hide", theme->badgeTypeHide, true, false},
      {"another type keeps it hidden", Text("unknown"), false, false},
      {"until tap", theme->badgeTypeShowUntilTap, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(!dot->isHidden(), s.before);
    b->setBadgeMessage(message(s.type));
    EXPECT_EQ(!dot->isHidden(), s.after);
  }

  // Until tap: the tap passes the link and clears the dot; the next tap passes no link.
  b->setBadgeMessage(message(theme->badgeTypeShowUntilTap, "https://example.com/news"));
  tapBall();
  EXPECT_TRUE(dot->isHidden());
  EXPECT_TRUE(b->badgeMessage().isNone());
  tapBall();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0], "https://example.com/news");
  EXPECT_EQ(links[1], std::nullopt);

  // A shown badge stays after a tap and keeps handing its link over.
  b->setBadgeMessage(message(theme->badgeTypeShow, "https://example.com/a"));
  tapBall();
  tapBall();
  EXPECT_FALSE(dot->isHidden());
  EXPECT_EQ(links.back(), "https://example.com/a");
  EXPECT_EQ(taps, 4);

  // An unknown type changes nothing on screen, but a tap still hands its link over.
  b->setBadgeMessage(message(Text("unknown"), "https://example.com/b"));
  EXPECT_FALSE(dot->isHidden());
  tapBall();
  EXPECT_EQ(links.back(), "https://example.com/b");

  // Without a handler a tap only applies the badge rule.
  b->setTapHandler(nullptr);
  b->setBadgeMessage(message(theme->badgeTypeShowUntilTap));
  tapBall();
  EXPECT_TRUE(dot->isHidden());
  EXPECT_EQ(taps, 5);
}

TEST_F(FloatingBallTest, ABadgeWhileHiddenIsStoredButShowsOnlyWithTheNextMessage) {
  auto theme = StyleFactory::uiTheme();
  platform::Dict show;
  show.set(str(theme->badgeTypeKey), Value(*theme->badgeTypeShow));
  ball()->setBadgeMessage(Value(show));  // never shown yet
  EXPECT_FALSE(ball()->badgeMessage().isNone());
  showBall();
  EXPECT_TRUE(ball()->badgeDot()->isHidden());
  FloatingBall::hide();
  turn();
  ball()->setBadgeMessage(Value(show));
  showBall();
  EXPECT_TRUE(ball()->badgeDot()->isHidden());
  ball()->setBadgeMessage(Value(show));
  EXPECT_FALSE(ball()->badgeDot()->isHidden());
  // Not a dictionary: no message.
  ball()->setBadgeMessage(Value("show"));
  EXPECT_TRUE(ball()->badgeMessage().isNone());
  EXPECT_FALSE(ball()->badgeDot()->isHidden());
}

TEST_F(FloatingBallTest, ATapDoesNotWakeARestingBall) {
  int taps = 0;
  ball()->setTapHandler([&](const Text&) { ++taps; });
  showBall();
  advance(3.3);
  ASSERT_DOUBLE_EQ(ball()->imageView()->alpha(), 0.5);
  ASSERT_TRUE(Automation::tap(ball()->screenFrame().center()));
  EXPECT_EQ(taps, 1);
  EXPECT_DOUBLE_EQ(ball()->imageView()->alpha(), 0.5);
  EXPECT_FALSE(ball()->isRestTimerRunning());
  EXPECT_EQ(ball()->center(), (Point{355, 433}));
}

TEST_F(FloatingBallTest, TouchesOutsideTheBallFallThroughToTheGame) {
  int taps = 0;
  ball()->setTapHandler([&](const Text&) { ++taps; });
  showBall();
  ball()->badgeDot()->setHidden(false);
  for (Point p : {Point{100, 100}, Point{195, 422}, Point{340, 800},  // under the (invisible) hide zone
                  Point{312, 433}}) {                                 // just left of the ball
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
    int before = gameView_->touches;
    EXPECT_EQ(Application::shared().hitTest(p), gameView_);
    ASSERT_TRUE(Automation::tap(p));
    EXPECT_EQ(gameView_->touches, before + 1);
  }
  EXPECT_EQ(taps, 0);
  ASSERT_TRUE(Automation::tap({345, 433}));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(gameView_->touches, 4);

  // While dragging, the shown zone takes no touches either.
  touch(TouchPhase::Began, {345, 433});
  touch(TouchPhase::Moved, {345, 420});
  touch(TouchPhase::Moved, {300, 600});
  ASSERT_DOUBLE_EQ(ball()->hideZone()->alpha(), 1);
  WindowPtr hitWindow;
  EXPECT_EQ(Application::shared().hitTest({370, 830}, &hitWindow), gameView_);
  EXPECT_EQ(hitWindow, game_);
  touch(TouchPhase::Ended, {300, 600});
}

TEST_F(FloatingBallTest, TheUserCenterTapHandlerOpensThePageByKind) {
  auto config = std::make_shared<FeatureConfig>();
  config->serviceLinks = std::make_shared<ServiceLinks>();
  config->serviceLinks->userCenterUrl = "https://example.com/center";
  SdkConfig::shared().setFeatureConfig(config);
  struct Delegate : PageDelegate {};
  auto delegate = std::make_shared<Delegate>();
  ball()->setTapHandler(FloatingBall::userCenterTapHandler(delegate));
  showBall();
  Point centre = ball()->screenFrame().center();

  // No user-center page registered yet: a tap opens nothing.
  ASSERT_FALSE(PageRouter::hasPage(PageKind::UserCenter));
  ASSERT_TRUE(Automation::tap(centre));
  turn();
  EXPECT_TRUE(Presenter::shared().windowStack().empty()) << Automation::dumpTree().toJson();

  PageRouter::registerPage(PageKind::UserCenter, [] { return std::make_shared<SdkPage>(); });
  auto openedParam = [&]() -> Value {
    turn();
    auto top = Presenter::shared().topWindow();
    if (!top) return Value();
    auto nav = std::dynamic_pointer_cast<SdkNavigationController>(top->rootViewController());
    auto page = nav ? std::dynamic_pointer_cast<SdkPage>(nav->topViewController()) : nullptr;
    if (!page) return Value();
    EXPECT_EQ(page->pageDelegate(), delegate);
    Value p = page->pageParam();
    Presenter::shared().closeAllWindows();
    turn();
    return p;
  };
  ASSERT_TRUE(Automation::tap(centre));
  EXPECT_EQ(openedParam(), Value("https://example.com/center"));

  auto theme = StyleFactory::uiTheme();
  platform::Dict badge;
  badge.set(str(theme->badgeTypeKey), Value(*theme->badgeTypeShow));
  badge.set(str(theme->badgeLinkKey), Value("https://example.com/event"));
  ball()->setBadgeMessage(Value(badge));
  ASSERT_TRUE(Automation::tap(centre));
  EXPECT_EQ(openedParam(), Value("https://example.com/event"));
  // A blank link falls back to the user center.
  badge.set(str(theme->badgeLinkKey), Value("  "));
  ball()->setBadgeMessage(Value(badge));
  ASSERT_TRUE(Automation::tap(centre));
  EXPECT_EQ(openedParam(), Value("https://example.com/center"));

  // With no address at all, nothing opens.
  config->serviceLinks->userCenterUrl = std::nullopt;
  ASSERT_TRUE(Automation::tap(centre));
  turn();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

TEST_F(FloatingBallTest, OrientationChangeMeasuresPlacesTheZoneAndSnaps) {
  showBall();
  advance(3.3);  // resting on the right edge
  Application::shared().setStatusBarOrientation(OrientationLandscapeRight);
  turn();
  auto b = ball();
  // 844 × 390 with safe area 0, 47, 21, 47: insets 5, 37, 15, 5.
  EXPECT_EQ(b->insets(), (platform::EdgeInsets{5, 37, 15, 5}));
  EXPECT_EQ(b->movementArea(), (Rect{37, 5, 802, 370}));
  EXPECT_EQ(b->hideZone()->frame(), (Rect{332, 300, 180, 180}));
  EXPECT_DOUBLE_EQ(b->hideZone()->cornerRadius(), 90);
  EXPECT_EQ(b->hideZoneLabel()->center(), (Point{90, 45}));
  // (355, 433) is below the new area: the bottom edge, clamped.
  EXPECT_EQ(b->edge(), BallEdge::Bottom);
  EXPECT_EQ(b->center(), (Point{355, 335}));
  EXPECT_EQ(b->badgeDot()->center(), (Point{60, 0}));
  EXPECT_FALSE(b->isRestTimerRunning());  // not restarted

  Application::shared().setStatusBarOrientation(OrientationLandscapeLeft);
  turn();
  EXPECT_EQ(b->insets(), (platform::EdgeInsets{5, 5, 15, 37}));
  Application::shared().setStatusBarOrientation(OrientationPortraitUpsideDown);
  turn();
  EXPECT_EQ(b->insets(), (platform::EdgeInsets{15, 5, 34 - 10, 5}));
  EXPECT_EQ(b->hideZone()->frame(), (Rect{270, 724, 240, 240}));
}

TEST_F(FloatingBallTest, ARotationDuringASnapIsNotLost) {
  showBall();
  dragBallTo({100, 433});  // snapping to (45, 433)
  advance(0.1);
  ASSERT_TRUE(ball()->isSnapping());
  Application::shared().setStatusBarOrientation(OrientationLandscapeRight);
  turn();
  advance(0.3);  // the first snap ends; the one for the new area follows
  advance(0.3);
  EXPECT_FALSE(ball()->isSnapping());
  Rect area = ball()->movementArea();
  Point c = ball()->presentation().center;
  EXPECT_GE(c.x, area.minX() + 30);
  EXPECT_LE(c.x, area.maxX() - 30);
  EXPECT_GE(c.y, area.minY() + 30);
  EXPECT_LE(c.y, area.maxY() - 30);
  EXPECT_TRUE(Screen::main().bounds().contains(c));
}

TEST_F(FloatingBallTest, TheDroppedPositionIsStoredAndComesBackAfterARelaunch) {
  showBall();
  EXPECT_FALSE(storedPosition());  // its own snaps store nothing
  dragBallTo({100, 300});
  EXPECT_EQ(storedPosition(), "{45, 300}");

  // A relaunch: every singleton as a new process has it, the app's folders kept.
  sdk_testing::ScopedSdkState::resetAll(MainLoop::ClockKind::Manual, false);
  platform::UserDefaults::standard().reload();
  makeGame();
  showBall();
  EXPECT_EQ(ball()->center(), (Point{45, 300}));
  EXPECT_EQ(ball()->edge(), BallEdge::Left);
  EXPECT_EQ(ball()->badgeDot()->center(), (Point{60, 0}));

  // A stored point in another orientation's area is snapped into this one.
  sdk_testing::ScopedSdkState::resetAll(MainLoop::ClockKind::Manual, false);
  platform::UserDefaults::standard().reload();
  Application::shared().setStatusBarOrientation(OrientationLandscapeRight);
  makeGame();
  showBall();
  EXPECT_EQ(ball()->edge(), BallEdge::Left);
  EXPECT_EQ(ball()->center(), (Point{77, 300}));

  // Text that is not a point is ignored.
  platform::UserDefaults::standard().setText(str(StyleFactory::uiTheme()->ballPositionKey), "{45}");
  FloatingBall::hide();
  turn();
  showBall();
  EXPECT_EQ(ball()->edge(), BallEdge::Right);
}

TEST_F(FloatingBallTest, WithoutAForegroundSceneTheWindowTakesTheScreen) {
  auto scene = Application::shared().connectedScenes().front();
  Application::shared().setSceneState(scene, SceneActivationState::Background);
  showBall();
  auto window = ball()->ballWindow();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->windowScene());
  EXPECT_EQ(window->frame(), Screen::main().bounds());
}

TEST_F(FloatingBallTest, AFailedRemotePictureLeavesTheLocalOne) {
  auto config = std::make_shared<FeatureConfig>();
  config->floatingBall = std::make_shared<FloatingBallConfig>();
  config->floatingBall->icon = "https://127.0.0.1:9/ball.png";  // nothing listens there
  SdkConfig::shared().setFeatureConfig(config);
  showBall();
  auto image = ball()->imageView()->image();
  ASSERT_TRUE(image);
  // The check comes only once the download has failed and its answer was handled, so a failure
  // that dropped the local picture would show: a second load of the same address shares the
  // ball's transfer and hears the same answer.
  bool answered = false;
  platform::ui::ImagePtr answer;
  platform::ui::ImageLoader::shared().loadImage(config->floatingBall->icon.value(),
                                                [&](platform::ui::ImagePtr i) {
                                                  answered = true;
                                                  answer = std::move(i);
                                                });
  MainLoop::shared().setAutoAdvance(true);
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return answered; }, 120));
  EXPECT_FALSE(answer);
  MainLoop::shared().runUntilIdle();
  EXPECT_EQ(ball()->imageView()->image(), image);
}

TEST_F(FloatingBallTest, ShowingAndHidingAHundredTimesLeavesNothingBehind) {
  showBall();
  FloatingBall::hide();
  turn();
  advance(5);
  long views = View::liveCount(), windows = Window::liveCount(), pages = ViewController::liveCount();
  for (int i = 0; i < 100; ++i) {
    FloatingBall::show();
    turn();
    if (i % 10 == 0) dragBallTo({100, 300.0 + i});
    FloatingBall::hide();
    turn();
    advance(0.5);
  }
  advance(5);
  EXPECT_EQ(View::liveCount(), views);
  EXPECT_EQ(Window::liveCount(), windows);
  EXPECT_EQ(ViewController::liveCount(), pages);
  EXPECT_EQ(Animator::activeCount(), 0u);
  EXPECT_FALSE(ball()->ballWindow());
}

TEST_F(FloatingBallTest, ShowAndHideMayBeCalledFromAnotherThread) {
  std::thread([] { FloatingBall::show(); }).join();
  turn();
  EXPECT_TRUE(ball()->ballWindow());
  std::thread([] { FloatingBall::hide(); }).join();
  turn();
  EXPECT_FALSE(ball()->ballWindow());
}

// The badge keys and values and the position key are the bundle's: the alternative bundle has
// other ones (numbers as type values, its own defaults key).
class FloatingBallBundles : public ::testing::TestWithParam<ui_testing::Bundle> {
 protected:
  void SetUp() override {
    ui_testing::useBundle(GetParam());
    MainLoop::shared().setAutoAdvance(false);
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
  }
  void TearDown() override {
    game_.reset();
    ui_testing::tearDownBundle();
  }
  WindowPtr game_;
};

TEST_P(FloatingBallBundles, BadgeKeysAndThePositionKeyComeFromTheTheme) {
  auto theme = StyleFactory::uiTheme();
  ASSERT_TRUE(theme->badgeTypeKey && theme->badgeLinkKey && theme->ballPositionKey);
  FloatingBall::show();
  MainLoop::shared().runUntilIdle();
  MainLoop::shared().advance(FloatingBall::kAnimationDuration);
  auto ball = FloatingBall::shared();
  ASSERT_TRUE(ball->imageView()->image());  // the bundle's iconBall
  std::vector<Text> links;
  ball->setTapHandler([&](const Text& link) { links.push_back(link); });

  platform::Dict badge;
  badge.set(*theme->badgeTypeKey, Value(*theme->badgeTypeShowUntilTap));
  badge.set(*theme->badgeLinkKey, Value("https://example.com/x"));
  ball->setBadgeMessage(Value(badge));
  EXPECT_FALSE(ball->badgeDot()->isHidden());
  ASSERT_TRUE(Automation::tap(ball->screenFrame().center()));
  EXPECT_TRUE(ball->badgeDot()->isHidden());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], "https://example.com/x");

  Automation::drag({ball->center(), {100, 300}});
  EXPECT_EQ(platform::UserDefaults::standard().text(*theme->ballPositionKey), "{45, 300}");
  EXPECT_EQ(ball->hideZoneLabel()->text(), str(StyleFactory::uiTexts()->txtBallZone));
  EXPECT_FALSE(ball->hideZoneLabel()->text().empty());
}

INSTANTIATE_TEST_SUITE_P(Bundles, FloatingBallBundles, ::testing::ValuesIn(ui_testing::bothBundles()),
                         ui_testing::bundleName);

// A phone without a notch: no insets, the area is the whole screen.
class FloatingBallNoNotchTest : public FloatingBallTest {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.screenWidth = 375;
    p.screenHeight = 667;
    p.safeArea = {20, 0, 0, 0};
    return p;
  }
};

TEST_F(FloatingBallNoNotchTest, InsetsAreZero) {
  showBall();
  EXPECT_EQ(ball()->insets(), (platform::EdgeInsets{}));
  EXPECT_EQ(ball()->movementArea(), (Rect{0, 0, 375, 667}));
  EXPECT_EQ(ball()->center(), (Point{375 - 40, 333.5}));
  EXPECT_EQ(ball()->hideZone()->frame(), (Rect{255, 547, 240, 240}));
}

}  // namespace
