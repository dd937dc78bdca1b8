// Renders the floating ball over a stand-in game in the sample bundle's theme, on a phone in
// portrait and in landscape, to <build>/ui-screenshots/floating-ball-{resting,badge-zone,
// in-zone}-{portrait,landscape}.png for review, and checks the pictures where the ball's rules
// decide them: the game untouched outside the ball, the dimmed picture at rest, the red badge
// dot, the dark hide zone while the ball is dragged near it.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/text.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;

bool near(const Color& a, const Color& b, double tolerance = 0.04) {
  return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
         std::abs(a.b - b.b) < tolerance;
}

const Color kGame = Color::rgb(70, 140, 90);

struct Orientation {
  std::string name;
  int orientation;
};

class FloatingBallGallery : public ::testing::TestWithParam<Orientation> {
 protected:
  void SetUp() override {
    ui_testing::useBundle(ui_testing::bothBundles().front());
    MainLoop::shared().setAutoAdvance(false);
    Application::shared().setStatusBarOrientation(GetParam().orientation);
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->setBackgroundColor(kGame);
    auto title = std::make_shared<Label>("GAME");
    title->setTextColor(Color::white());
    title->setFrame({20, 60, 200, 30});
    game_->addSubview(title);
    game_->makeKeyAndVisible();
  }
  void TearDown() override {
    game_.reset();
    ui_testing::tearDownBundle();
  }

  std::shared_ptr<Image> shoot(const std::string& name) {
    auto shot = Renderer::renderScreen(kScale);
    EXPECT_TRUE(shot);
    if (!shot) return nullptr;
    std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
    platform::files::makeDirectories(dir);
    EXPECT_TRUE(shot->writePng(dir + "/floating-ball-" + name + "-" + GetParam().name + ".png"));
    return shot;
  }
  static Color pixel(const std::shared_ptr<Image>& shot, Point p) {
    return shot->colorAt(int(p.x * kScale), int(p.y * kScale));
  }
  // Whether any pixel of `r` (screen points) is close to `c`.
  static bool anyPixel(const std::shared_ptr<Image>& shot, Rect r, const Color& c) {
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      for (double x = r.minX(); x < r.maxX(); x += 0.5)
        if (near(pixel(shot, {x, y}), c)) return true;
    return false;
  }

  static constexpr double kScale = 2;
  WindowPtr game_;
};

TEST_P(FloatingBallGallery, RestingBadgeAndHideZone) {
  auto& loop = MainLoop::shared();
  FloatingBall::show();
  loop.runUntilIdle();
  loop.advance(3.5);  // at rest: dimmed and tucked in
  auto ball = FloatingBall::shared();
  ASSERT_TRUE(ball->ballWindow());
  Rect screen = Screen::main().bounds();
  Rect ballFrame = ball->screenFrame();
  EXPECT_DOUBLE_EQ(ballFrame.maxX(), ball->movementArea().maxX());

  auto resting = shoot("resting");
  ASSERT_TRUE(resting);
  // Outside the ball the game shows as it is; the dimmed ball shows on it.
  EXPECT_TRUE(near(pixel(resting, {screen.midX(), screen.midY()}), kGame));
  EXPECT_TRUE(near(pixel(resting, {ballFrame.minX() - 6, ballFrame.midY()}), kGame));
  // The picture's white middle at half strength over the game.
  Color halfWhite{(1 + kGame.r) / 2, (1 + kGame.g) / 2, (1 + kGame.b) / 2, 1};
  EXPECT_TRUE(near(pixel(resting, ballFrame.center()), halfWhite));

  // A badge, and the ball dragged towards the hide zone.
  auto theme = StyleFactory::uiTheme();
  platform::Dict badge;
  badge.set(str(theme->badgeTypeKey), platform::Value(*theme->badgeTypeShow));
  ball->setBadgeMessage(platform::Value(badge));
  Rect zone = ball->hideZone()->frame();
  Point start = ball->center();
  Point target{zone.minX() - 70, zone.minY() + 10};
  if (target.y > ball->movementArea().maxY() - 30) target.y = ball->movementArea().maxY() - 30;
  auto& app = Application::shared();
  app.sendTouch(1, TouchPhase::Began, start);
  app.sendTouch(1, TouchPhase::Moved, {start.x, start.y - 20});
  app.sendTouch(1, TouchPhase::Moved, target);
  loop.advance(0.4);
  ASSERT_TRUE(ball->nearZone());
  ASSERT_FALSE(ball->inZone());
  auto dragged = shoot("badge-zone");
  ASSERT_TRUE(dragged);
  // Awake again: the picture at full strength.
  EXPECT_TRUE(near(pixel(dragged, ball->screenFrame().center()), Color::white()));
  Rect dot = ball->badgeDot()->screenFrame();
  EXPECT_TRUE(anyPixel(dragged, dot, Color{1, 0, 0, 1}));
  // The zone's visible part, away from its label: the game under black at 0.7.
  Rect shownZone = ball->hideZone()->displayedFrame().intersection(screen);
  Color dimmed{kGame.r * 0.3, kGame.g * 0.3, kGame.b * 0.3, 1};
  EXPECT_TRUE(near(pixel(dragged, {shownZone.maxX() - 4, shownZone.maxY() - 4}), dimmed));
  // The label's text is drawn in white inside the zone.
  Rect label = ball->hideZoneLabel()->screenFrame().intersection(screen);
  EXPECT_TRUE(anyPixel(dragged, label, Color::white()));

  // Inside the zone.
  Point inside{zone.midX() + 20, std::min(zone.minY() + 40, ball->movementArea().maxY() - 30)};
  app.sendTouch(1, TouchPhase::Moved, inside);
  loop.advance(0.4);
  ASSERT_TRUE(ball->inZone());
  shoot("in-zone");
  app.sendTouch(1, TouchPhase::Cancelled, inside);
}

INSTANTIATE_TEST_SUITE_P(Phone, FloatingBallGallery,
                         ::testing::Values(Orientation{"portrait", OrientationPortrait},
                                           Orientation{"landscape", OrientationLandscapeRight}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
