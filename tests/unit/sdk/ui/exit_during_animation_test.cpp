// Leaving the process while the toolkit is busy: the program exits (as the host's quit step and
// its SIGTERM path do, through the exit handlers) while a toast, an alert's fade, the floating
// ball's snap or a marquee pass is still moving, and every such exit ends with status 0. The
// toolkit's process-wide state must outlive every view an animation, timer or window still holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "platform/foundation/main_loop.h"
#include "platform/ui/animation.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/toast.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using platform::MainLoop;

class ExitDuringAnimationDeathTest : public widget_testing::WidgetTest {};

std::shared_ptr<PushMessage> marqueeMessage() {
  auto m = std::make_shared<PushMessage>();
  m->text = "Double gems this weekend";
  m->repeatCount = 2;
  m->duration = 4;
  m->fontSize = 16;
  m->textColor = "#FFFFFF";
  m->backgroundColor = "#202060";
  m->backgroundAlpha = 0.8;
  return m;
}

TEST_F(ExitDuringAnimationDeathTest, ExitWhileAnythingMovesEndsWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> start;  // leaves at least one animation running
  } cases[] = {
      {"toast springing in", [] { Toast::showNow("Payment done", 2, ToastPosition::Centre); }},
      {"toast fading out",
       [] {
         auto toast = Toast::showNow("Payment done", 2, ToastPosition::Centre);
         MainLoop::shared().advance(0.5);
         toast->dismiss();
         MainLoop::shared().advance(0.1);
       }},
      {"toast shown, then its window closed",
       [] {
         Presenter::shared().presentView(std::make_shared<platform::ui::View>());
         turn();
         auto toast = Toast::showNow("Logged in", 2, ToastPosition::Top);
         toast->dismiss();
         Presenter::shared().closeAllWindows();
         turn();
       }},
      {"alert fading in",
       [] {
         AlertView::showAlert("Notice", "Quit now?", {"Yes", "No"});
         turn();
       }},
      {"ball snapping",
       [] {
         FloatingBall::show();
         turn();
       }},
      {"marquee pass",
       [] {
         PushManager::shared()->showMarquee(marqueeMessage());
         MainLoop::shared().advance(1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          c.start();
          if (platform::ui::Animator::activeCount() == 0) std::_Exit(3);  // nothing moving: no test
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
