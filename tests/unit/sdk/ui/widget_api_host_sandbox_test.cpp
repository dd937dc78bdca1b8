// Against the sandbox: a log-in-again the server refuses logs the player out and tells them so
// in a real alert, through the widgets' host.
#include <gtest/gtest.h>

#include "platform/ui/render.h"
#include "sdk/config/sdk_config.h"
#include "sdk/resources/data_codec.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/widget_api_host.h"
#include "tests/integration/api/sandbox_api_fixture.h"

namespace {

using namespace sdk;
using namespace platform::ui;

// The widgets' alerts, and a count of the log-outs the core will serve.
class CountingWidgetHost : public WidgetApiHost {
 public:
  int logouts = 0;
  void logout() override { ++logouts; }
};

class WidgetHostSandboxTest : public api_testing::SandboxApiTest {};

TEST_F(WidgetHostSandboxTest, ARefusedReloginShowsTheAlert) {
  auto game = std::make_shared<Window>(Application::shared().connectedScenes().front());
  game->makeKeyAndVisible();
  auto widgets = std::make_shared<CountingWidgetHost>();
  ApiHost::setShared(widgets);
  initialize();
  loginDemo();
  // The stored password no longer works, and the server asks for a new login.
  AccountStore::current()->password = DataCodec::md5HexText("wrong");
  arm(Dict{{"kind", "relogin"}, {"operation", "pathServerText"}});
  bool called = false;
  SdkApi::make()->serverTextRequest(
      std::string("a"), std::nullopt, std::nullopt, [&](const Dict&) { called = true; },
      [&](const platform::Error&) { called = true; });
  loop().runUntil([&] { return !Presenter::shared().windowStack().empty(); }, 600);
  EXPECT_FALSE(called);
  EXPECT_EQ(widgets->logouts, 1);
  auto top = Presenter::shared().topWindow();
  ASSERT_TRUE(top);
  auto alert = std::dynamic_pointer_cast<AlertView>(top->rootViewController()->view());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->titleLabel()->text(), str(SdkConfig::shared().localizedTexts()->txtLoginFailedTitle));
  ASSERT_TRUE(alert->messageLabel());
  EXPECT_FALSE(alert->messageLabel()->text().empty());
  ASSERT_EQ(alert->buttons().size(), 1u);
  loop().runUntilIdle();
  top->layoutIfNeeded();
  ASSERT_TRUE(Automation::tap(alert->buttons()[0]->screenFrame().center()));
  loop().runUntilIdle();
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
  EXPECT_TRUE(game->isKeyWindow());
}

}  // namespace
