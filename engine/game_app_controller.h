// The demo game's application controller (its application delegate): makes the game's window,
// passes the launch and open-URL hooks to the channel framework, starts the game once the app
// is active (QB_InitUrl, then QB_initialize), and listens to the channel's events: each one is
// shown on the game's screen, written as an event line, and handed to the automation runner.
#pragma once

#include <memory>

#include "channel/channel_agent_event.h"
#include "engine/automation_runner.h"
#include "engine/game_view_controller.h"
#include "platform/ui/application_main.h"

namespace engine {

class GameAppController : public platform::ui::ApplicationDelegate,
                          public std::enable_shared_from_this<GameAppController> {
 public:
  // `runner` may be null (no scenario).
  explicit GameAppController(std::shared_ptr<AutomationRunner> runner = nullptr);
  ~GameAppController() override;

  bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                const platform::Dict& launchOptions) override;
  bool applicationOpenUrlOptions(platform::ui::Application& app, const std::string& url,
                                 const platform::Dict& options) override;
  void applicationDidBecomeActive(platform::ui::Application& app) override;
  void applicationDidEnterBackground(platform::ui::Application& app) override;
  void applicationWillEnterForeground(platform::ui::Application& app) override;
  void applicationWillTerminate(platform::ui::Application& app) override;

  std::shared_ptr<GameViewController> game() const { return game_; }
  std::shared_ptr<AutomationRunner> runner() const { return runner_; }
  // Drops the window and the game (before the process ends, while the toolkit is alive).
  void tearDown();

  // The event line of a channel event: the login JSON as an object with the token masked.
  static platform::Dict eventFields(const channel::ChannelEvent& event);

 private:
  void receive(const channel::ChannelEvent& event);
  void startGame();

  std::shared_ptr<AutomationRunner> runner_;
  std::shared_ptr<GameViewController> game_;
  bool started_ = false;
};

}  // namespace engine
