// The marquee strips on the manual clock: passes one after another in one lane and the strip
// gone after the last; a second message at the same offset queued in the same strip, another
// offset its own strip; lanes and the follow rule of the general strip; taps on moving passes;
// the top safe-area inset. Also renders a marquee and a pushed badge on the floating ball to
// <build>/ui-screenshots/push-{marquee,badge}.png and checks their pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "sdk/config/sdk_config.h"
#include "sdk/push/push_manager.h"
#include "sdk/push/scroll_lane_view.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using namespace platform::ui;
using platform::MainLoop;
using platform::Value;

const Color kGame = Color::rgb(70, 140, 90);

// The links a tapped marquee opens; nothing else of the host is used here.
class LinkRecorder : public PushHost {
 public:
  explicit LinkRecorder(std::vector<std::string>& links) : links_(links) {}
  void openLink(const std::string& link) override { links_.push_back(link); }
  void openNoticePage(const Value&) override {}
  void openWebPage(const std::string&) override {}
  void closeSdkWindow() override {}
  void terminate(int) override {}

 private:
  std::vector<std::string>& links_;
};

class MarqueeTest : public ::testing::Test {
 protected:
  void SetUp() override { setUpDevice({}); }
  void setUpDevice(const platform::DeviceProfile& profile) {
    sdk_testing::ScopedSdkState::resetAll();
    sdk_testing::freshDevice(profile, sdk_testing::sampleBundlePath());
    MainLoop::shared().setAutoAdvance(false);
    game_ = std::make_shared<Window>(Application::shared().connectedScenes().front());
    game_->setBackgroundColor(kGame);
    game_->makeKeyAndVisible();
    PushManager::shared()->setHost(std::make_shared<LinkRecorder>(links_));
  }
  void TearDown() override {
    game_.reset();
    sdk_testing::ScopedSdkState::resetAll();
  }

  static PushMessagePtr message(const std::string& text, int repeat, double duration, double offsetY = 0,
                                const std::string& link = {}) {
    auto m = std::make_shared<PushMessage>();
    m->text = text;
    m->repeatCount = repeat;
    m->duration = duration;
    m->offsetY = offsetY;
    m->fontSize = 16;
    m->textColor = "#FFFFFF";
    m->backgroundColor = "#202060";
    m->backgroundAlpha = 0.8;
    if (!link.empty()) m->link = link;
    return m;
  }
  static void advance(double seconds) { MainLoop::shared().advance(seconds); }
  static const std::vector<MarqueeViewPtr>& strips() { return PushManager::shared()->marquees(); }

  WindowPtr game_;
  std::vector<std::string> links_;
};

TEST_F(MarqueeTest, ThreePassesRunOneAfterAnotherThenTheStripGoes) {
  PushManager::shared()->showMarquee(message("Double gems this weekend", 3, 2.0));
  ASSERT_EQ(strips().size(), 1u);
  MarqueeViewPtr strip = strips().front();
  EXPECT_EQ(strip->superview(), game_);
  EXPECT_EQ(strip->pending(), 3);
  const double W = strip->bounds().width();

  std::vector<std::pair<double, ScrollItem*>> starts;  // (time, pass)
  std::vector<double> ends;
  ScrollItem* current = nullptr;
  double t = 0;
  bool checkedMovement = false;
  while (t < 20 && !strips().empty()) {
    ASSERT_LE(strip->running().size(), 1u) << "passes overlap at " << t;
    ScrollItem* now = strip->running().empty() ? nullptr : strip->running().front().get();
    if (now != current) {
      if (current) ends.push_back(t);
      if (now) starts.push_back({t, now});
      current = now;
    }
    // Half-way through the first pass it is half-way across: linear, from the right edge until
    // fully off the left one.
    if (now && !checkedMovement && t >= starts.front().first + 1.0) {
      double w = now->bounds().width();
      EXPECT_NEAR(now->displayedFrame().x(), W - (W + w) * (t - starts.front().first) / 2.0, 2.0);
      EXPECT_EQ(now->frame().y(), 0);
      checkedMovement = true;
    }
    advance(0.01);
    t += 0.01;
  }
  EXPECT_TRUE(checkedMovement);
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_GE(ends.size(), 2u);
  // The next pass starts at the first tick after the one before has ended, not before.
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i].first, ends[i - 1] - 1e-9);
    EXPECT_LE(starts[i].first - ends[i - 1], ScrollLaneView::kTickInterval + 0.02);
  }
  EXPECT_TRUE(strips().empty());
  EXPECT_EQ(strip->superview(), nullptr);
  EXPECT_TRUE(strip->subviews().empty());
  EXPECT_EQ(strip->pending(), 0);
}

TEST_F(MarqueeTest, SameOffsetQueuesInTheSameStripAnotherOffsetGetsItsOwn) {
  auto push = PushManager::shared();
  push->showMarquee(message("First", 1, 2.0, 20));
  advance(0.5);  // the first pass is moving
  push->showMarquee(message("Second", 1, 2.0, 20));
  ASSERT_EQ(strips().size(), 1u);
  MarqueeViewPtr strip = strips().front();
  EXPECT_EQ(strip->pending(), 2);
  ASSERT_EQ(strip->queue().size(), 1u);
  EXPECT_EQ(str(strip->queue().front()->message->text), "Second");

  push->showMarquee(message("Elsewhere", 1, 2.0, 120));
  ASSERT_EQ(strips().size(), 2u);
  EXPECT_NE(strips()[1]->frame().y(), strip->frame().y());

  // The second waits until the first has left, in the same lane.
  std::string order;
  for (double t = 0; t < 10 && (!strip->running().empty() || !strip->queue().empty()); t += 0.01) {
    for (const auto& r : strip->running()) {
      std::string text = str(r->message->text);
      if (order.find(text) == std::string::npos) order += text + ";";
    }
    ASSERT_LE(strip->running().size(), 1u);
    advance(0.01);
  }
  EXPECT_EQ(order, "First;Second;");
  advance(1);
  EXPECT_TRUE(strips().empty());
}

TEST_F(MarqueeTest, ATapOnAMovingPassOpensItsLinkWhereItIsShown) {
  auto push = PushManager::shared();
  push->showMarquee(message("Tap me", 1, 4.0, 40, "https://game.test/event"));
  push->showMarquee(message("No link", 1, 4.0, 100));
  advance(0.45 + 2.0);  // both half-way across
  auto linked = strips()[0]->running().front();
  auto plain = strips()[1]->running().front();
  Rect shown = linked->convertRectToScreen(linked->bounds());
  // Where the pass is shown, not where its animation will leave it.
  Rect displayed = strips()[0]->convertRectToScreen(linked->displayedFrame());
  EXPECT_GT(std::abs(displayed.x() - shown.x()), 50);
  EXPECT_TRUE(Automation::tap(displayed.center()));
  EXPECT_EQ(links_, std::vector<std::string>{"https://game.test/event"});

  // Beside the pass, the strip lets the touch through to the game.
  links_.clear();
  Point beside{displayed.maxX() + 30, displayed.midY()};
  if (beside.x < Screen::main().bounds().width()) Automation::tap(beside);
  EXPECT_TRUE(links_.empty());

  // A pass without a link does nothing.
  Rect plainShown = strips()[1]->convertRectToScreen(plain->displayedFrame());
  Automation::tap(plainShown.center());
  EXPECT_TRUE(links_.empty());
}

TEST_F(MarqueeTest, StripsSitBelowTheTopSafeAreaInset) {
  struct Case {
    double top;
  };
  for (const Case& c : {Case{47}, Case{0}, Case{20}}) {
    SCOPED_TRACE(c.top);
    platform::DeviceProfile profile;
    profile.safeArea = {c.top, 0, 34, 0};
    setUpDevice(profile);
    auto push = PushManager::shared();
    push->showMarquee(message("Inset", 1, 2.0, 15));
    ASSERT_EQ(strips().size(), 1u);
    auto strip = strips().front();
    EXPECT_DOUBLE_EQ(strip->frame().y(), c.top + 15);
    EXPECT_DOUBLE_EQ(strip->frame().width(), Screen::main().bounds().width());
    EXPECT_NEAR(strip->frame().height(), MarqueeItem::textSize(*message("Inset", 1, 2)).height + 4, 1e-9);
    push->showMarquee(message("Again", 1, 2.0, 15));
    EXPECT_EQ(strips().size(), 1u);
    EXPECT_EQ(strip->pending(), 2);
  }
}

TEST_F(MarqueeTest, RepeatCountZeroMakesNoStrip) {
  PushManager::shared()->showMarquee(message("Nothing", 0, 2.0));
  EXPECT_TRUE(strips().empty());
  // A strip that exists takes no passes from it either.
  PushManager::shared()->showMarquee(message("One", 1, 2.0));
  PushManager::shared()->showMarquee(message("Nothing", 0, 2.0));
  ASSERT_EQ(strips().size(), 1u);
  EXPECT_EQ(strips().front()->pending(), 1);
}

// The general strip: items of the default kind spread over the lanes while the one before has
// not fully entered, and the follow rule's cases.
TEST_F(MarqueeTest, GeneralStripUsesTheFirstLaneItsItemMayFollowIn) {
  auto strip = std::make_shared<ScrollLaneView>();
  strip->setFrame({0, 100, 390, 200});
  game_->addSubview(strip);
  std::vector<ScrollItemPtr> items;
  for (int i = 0; i < 4; ++i) {
    auto item = std::make_shared<ScrollItem>();
    item->laneGap = 5;
    items.push_back(item);
  }
  strip->enqueue(items);
  strip->start();
  EXPECT_EQ(strip->laneCount(), 3);
  EXPECT_EQ(items[0]->frame().y(), 0);
  advance(ScrollLaneView::kTickInterval);
  EXPECT_EQ(items[1]->frame().y(), 45);  // lane 1: the first has not fully entered
  advance(ScrollLaneView::kTickInterval);
  EXPECT_EQ(items[2]->frame().y(), 90);
  // All lanes busy with items not yet in: the fourth waits.
  advance(ScrollLaneView::kTickInterval);
  EXPECT_EQ(strip->queue().size(), 1u);
  advance(6);
  EXPECT_TRUE(strip->queue().empty());
  advance(6);
  EXPECT_EQ(strip->pending(), 0);
  EXPECT_TRUE(strip->subviews().empty());
}

TEST_F(MarqueeTest, FollowRule) {
  auto strip = std::make_shared<ScrollLaneView>();
  strip->setFrame({0, 0, 400, 40});
  struct Case {
    const char* name;
    int state;
    double px, wP, wC, dP, dC;
    bool follows;
  };
  const Case cases[] = {
      {"holding", ScrollItem::Holding, -100, 100, 100, 4, 4, false},
      {"not fully entered", ScrollItem::Moving, 350, 100, 100, 4, 4, false},
      {"wider one before", ScrollItem::Moving, 250, 150, 100, 4, 4, true},
      {"same width, far enough left", ScrollItem::Moving, -50, 100, 100, 4, 4, true},
      {"same width, just entered", ScrollItem::Moving, 300, 100, 100, 4, 4, false},
      {"faster follower catches up", ScrollItem::Moving, 100, 100, 120, 8, 2, false},
      {"slower follower", ScrollItem::Moving, 100, 100, 120, 2, 8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollItem p, n;
    p.state = c.state;
    p.setFrame({c.px, 0, c.wP, 40});
    p.duration = c.dP;
    n.setFrame({400, 0, c.wC, 40});
    n.duration = c.dC;
    EXPECT_EQ(strip->mayFollow(p, n), c.follows);
  }
}

// ---- pictures ----

std::shared_ptr<Image> shoot(const std::string& name) {
  auto shot = Renderer::renderScreen(2);
  EXPECT_TRUE(shot);
  if (!shot) return nullptr;
  std::string dir = std::string(SDK_BINARY_DIR) + "/ui-screenshots";
  platform::files::makeDirectories(dir);
  EXPECT_TRUE(shot->writePng(dir + "/push-" + name + ".png"));
  return shot;
}

bool near(const Color& a, const Color& b, double tolerance = 0.05) {
  return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
         std::abs(a.b - b.b) < tolerance;
}

TEST_F(MarqueeTest, PictureOfAMarqueePass) {
  auto m = message("Double gems this weekend!", 3, 6.0, 10);
  m->backgroundAlpha = 1;
  PushManager::shared()->showMarquee(m);
  advance(0.45 + 3.0);
  auto shot = shoot("marquee");
  ASSERT_TRUE(shot);
  auto strip = strips().front();
  auto pass = strip->running().front();
  Rect r = strip->convertRectToScreen(pass->displayedFrame());
  // The pass's background where it is shown, the game elsewhere in the strip's row.
  Color bg = Color::fromHex("#202060");
  EXPECT_TRUE(near(shot->colorAt(int((r.x() + 2) * 2), int(r.midY() * 2)), bg));
  double away = r.x() > 40 ? 10 : r.maxX() + 10;
  EXPECT_TRUE(near(shot->colorAt(int(away * 2), int(r.midY() * 2)), kGame));
  EXPECT_DOUBLE_EQ(r.y(), game_->safeAreaInsets().top + 10);
}

TEST_F(MarqueeTest, PictureOfAPushedBadge) {
  MainLoop::shared().setAutoAdvance(true);
  FloatingBall::show();
  MainLoop::shared().runUntilIdle();
  advance(0.5);
  auto theme = StyleFactory::uiTheme();
  std::string payload = Value(platform::Dict{{str(SdkConfig::shared().stringTable()->keyPushType),
                                              str(SdkConfig::shared().stringTable()->pushTypeBall)},
                                             {str(theme->badgeTypeKey), str(theme->badgeTypeShow)}})
                            .toJson();
  PushManager::shared()->handleMessage(platform::Bytes(payload.begin(), payload.end()), "game/all");
  auto ball = FloatingBall::shared();
  ASSERT_TRUE(ball->badgeDot());
  EXPECT_FALSE(ball->badgeDot()->isHidden());
  auto shot = shoot("badge");
  ASSERT_TRUE(shot);
  Rect dot = ball->badgeDot()->screenFrame();
  Color red = shot->colorAt(int(dot.midX() * 2), int(dot.midY() * 2));
  EXPECT_GT(red.r, 0.7);
  EXPECT_LT(red.g, 0.4);
}

}  // namespace
