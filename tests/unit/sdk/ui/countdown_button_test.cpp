// The code button in virtual time: a tap starts the countdown and then calls onTap, the title
// counts 3, 2, 1, and the idle title and the enabled button are back three seconds later.
#include "sdk/ui/countdown_button.h"

#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

class CountdownButtonTest : public widget_testing::WidgetTest {
 protected:
  static std::string counting(int n) {
    return str(StyleFactory::uiTexts()->txtResendCode) + "(" + std::to_string(n) + ")";
  }
};

TEST_F(CountdownButtonTest, SetUp) {
  auto button = std::make_shared<CountdownButton>(Rect{40, 200, 10, 10});
  std::string idle = str(StyleFactory::uiTexts()->txtGetCode);
  EXPECT_EQ(button->duration, 60);
  EXPECT_EQ(button->idleTitle(), idle);
  EXPECT_EQ(button->currentTitle(), idle);
  EXPECT_EQ(button->titleLabel()->font(), Font::system(16));
  EXPECT_DOUBLE_EQ(button->cornerRadius(), 2);
  EXPECT_TRUE(button->clipsToBounds());
  EXPECT_DOUBLE_EQ(button->contentEdgeInsets.left, 5);
  EXPECT_DOUBLE_EQ(button->contentEdgeInsets.right, 5);
  // Sized to fit its title, where it was put.
  EXPECT_EQ(button->frame().origin, (Point{40, 200}));
  EXPECT_GT(button->frame().width(), measureLineWidth(idle, Font::system(16)) + 10 - 1);
  EXPECT_FALSE(button->isCounting());
}

TEST_F(CountdownButtonTest, CountsThreeTwoOneThenComesBack) {
  auto button = std::make_shared<CountdownButton>(Rect{40, 200, 0, 0});
  button->duration = 3;
  std::vector<std::string> seenAtTap;
  int taps = 0;
  button->onTap = [&](CountdownButton& b) {
    ++taps;
    seenAtTap.push_back(b.currentTitle());  // the countdown has started already
  };
  game_->addSubview(button);
  ASSERT_TRUE(Automation::tap(centerOnScreen(button)));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(seenAtTap, std::vector<std::string>{counting(3)});
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(button->title(ControlStateNormal), button->idleTitle());

  // Taps while it counts go nowhere.
  Automation::tap(centerOnScreen(button));
  EXPECT_EQ(taps, 1);

  std::vector<std::string> titles{button->currentTitle()};
  for (int i = 0; i < 2; ++i) {
    advance(1);
    titles.push_back(button->currentTitle());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{counting(3), counting(2), counting(1)}));
  EXPECT_EQ(button->remaining(), 1);
  advance(0.99);
  EXPECT_FALSE(button->isEnabled());
  advance(0.02);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_FALSE(button->isCounting());
  EXPECT_EQ(button->currentTitle(), button->idleTitle());

  // And it starts again from the full duration.
  Automation::tap(centerOnScreen(button));
  EXPECT_EQ(taps, 2);
  EXPECT_EQ(button->currentTitle(), counting(3));
}

TEST_F(CountdownButtonTest, AReleasedButtonStopsItsTimer) {
  auto button = std::make_shared<CountdownButton>();
  button->start();
  std::weak_ptr<CountdownButton> weak = button;
  EXPECT_TRUE(button->isCounting());
  button.reset();
  EXPECT_TRUE(weak.expired());
  // No timer is left: while the loop waits, time jumps from timer to timer, so a tick left
  // behind would carry the clock on by whole seconds.
  platform::MainLoop::shared().setAutoAdvance(true);
  double before = platform::MainLoop::shared().now();
  platform::MainLoop::shared().runUntil([] { return false; }, 5);
  EXPECT_LT(platform::MainLoop::shared().now() - before, 1) << platform::MainLoop::shared().now() - before;
}

TEST_F(CountdownButtonTest, StartedAndRemovedAHundredTimesLeavesNothingBehind) {
  long views = View::liveCount();
  for (int i = 0; i < 100; ++i) {
    auto button = std::make_shared<CountdownButton>(Rect{40, 200, 0, 0});
    button->duration = 2;
    game_->addSubview(button);
    Automation::tap(centerOnScreen(button));
    if (i % 2) advance(1);
    button->removeFromSuperview();
    button.reset();
    settle();
  }
  EXPECT_EQ(View::liveCount(), views);
}

}  // namespace
