// The server layer's alerts reach the player: with the widgets' host registered, a prompt in a
// server answer shows a real alert.
#include "sdk/ui/widget_api_host.h"

#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "sdk/config/sdk_config.h"
#include "sdk/net/api_request.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

// Hands a successful server answer with a prompt to ApiRequest and follows the prompt to the
// screen. The same answer is handled twice: before the widgets' host is installed no window may
// open, and afterwards an alert must appear with its title and button taken from the deployed
// texts. Tapping the button has to close it again. settle() runs the loop before each look at the
// presenter's windows.
class WidgetApiHostTest : public widget_testing::WidgetTest {};

TEST_F(WidgetApiHostTest, AServerPromptShowsAnAlert) {
  // Before the widgets register, the prompt only reaches the log.
  auto& strings = *SdkConfig::shared().stringTable();
  // The keys and the success code come from the string table, so the answer suits whatever the
  // bundle deploys.
  Dict answer;
  answer.set(str(strings.keyCode), Value(str(strings.codeSuccess)));
  answer.set(str(strings.keyPrompt), Value("Maintenance tonight at 02:00"));
  ApiRequest::make()->handleResponse(
      "https://h/x", answer, Dict(), [](const Dict&) {}, nullptr);
  settle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());

  WidgetApiHost::install();
  bool answered = false;
  ApiRequest::make()->handleResponse(
      "https://h/x", answer, Dict(), [&](const Dict&) { answered = true; }, nullptr);
  // Checked before the loop runs: the prompt must not hold back the caller's success callback.
  EXPECT_TRUE(answered);
  settle();
  auto top = Presenter::shared().topWindow();
  ASSERT_TRUE(top);
  auto alert = std::dynamic_pointer_cast<AlertView>(top->rootViewController()->view());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->titleLabel()->text(), str(SdkConfig::shared().localizedTexts()->txtAlertTitle));
  EXPECT_EQ(alert->messageLabel()->text(), "Maintenance tonight at 02:00");
  ASSERT_EQ(alert->buttons().size(), 1u);
  EXPECT_EQ(alert->buttons()[0]->title(ControlStateNormal), str(StyleFactory::uiTexts()->txtConfirm));
  // The tap point is computed from the button's frame, so layout must be done first.
  top->layoutIfNeeded();
  ASSERT_TRUE(Automation::tap(centerOnScreen(alert->buttons()[0])));
  settle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

}  // namespace
