/*
 * Carries the game from launch to teardown and passes the channel's events on. Launch installs the
 * event receiver, shows the window and then tells the channel; the first activation queues
 * startGame, which initialises the channel and starts the runner. Each event then goes through
 * receive, which logs it, updates the screen and records it for the runner. The receiver and the
 * queued task hold the controller weakly, so it has to be owned by a shared_ptr for them to reach
 * it.
 */
#include "engine/game_app_controller.h"

#include "channel/channel_tools.h"
#include "channel/velmora_ios.h"
#include "engine/event_log.h"
#include "platform/foundation/main_loop.h"

namespace engine {

using platform::Dict;
using platform::Value;

namespace {
// The login JSON carries the player's session token; event files are kept and passed around.
constexpr const char* kMaskedToken = "******";
}  // namespace

GameAppController::GameAppController(std::shared_ptr<AutomationRunner> runner) : runner_(std::move(runner)) {}

GameAppController::~GameAppController() = default;

bool GameAppController::applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                                 const Dict& launchOptions) {
  // The receiver stays registered after this call returns, so it must not keep the controller
  // alive; an event that comes once the controller is gone is dropped. It is set before the
  // channel hears of the launch, so an event raised during that call is not missed.
  std::weak_ptr<GameAppController> weak = weak_from_this();
  channel::ChannelAgentEvent::setReceiver([weak](const channel::ChannelEvent& e) {
    if (auto self = weak.lock()) self->receive(e);
  });

  game_ = std::make_shared<GameViewController>();
  auto scenes = app.connectedScenes();
  window = std::make_shared<platform::ui::Window>(scenes.empty() ? nullptr : scenes.front());
  window->setBackgroundColor(platform::ui::Color::black());
  window->setRootViewController(game_);
  window->makeKeyAndVisible();

  EventLog::shared().write("app", Dict{{"state", "launched"}});
  // The channel framework (and through it the publisher SDK) hears of the launch once the
  // game's window exists, so whatever it shows has a window to go over.
  channel::VelmoraIOS::applicationDidFinishLaunchingWithOptions(app, launchOptions);
  return true;
}

bool GameAppController::applicationOpenUrlOptions(platform::ui::Application& app, const std::string& url,
                                                  const Dict& options) {
  bool handled = channel::VelmoraIOS::applicationOpenUrlOptions(app, url, options);
  EventLog::shared().write("openUrl", Dict{{"url", url}, {"handled", handled}});
  return handled;
}

void GameAppController::applicationDidBecomeActive(platform::ui::Application&) {
  EventLog::shared().write("app", Dict{{"state", "active"}});
  // Activation comes again after each return from the background, but the game may start only
  // once.
  if (started_) return;
  started_ = true;
  // Posted instead of called, so the activation callback returns before the channel is
  // initialised.
  platform::MainLoop::shared().post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startGame();
  });
}

void GameAppController::applicationDidEnterBackground(platform::ui::Application&) {
  EventLog::shared().write("app", Dict{{"state", "background"}});
}

void GameAppController::applicationWillEnterForeground(platform::ui::Application&) {
  EventLog::shared().write("app", Dict{{"state", "foreground"}});
}

void GameAppController::applicationWillTerminate(platform::ui::Application&) {
  EventLog::shared().write("app", Dict{{"state", "terminating"}});
}

void GameAppController::startGame() {
  Value url = channel::VelmoraIOS::QB_InitUrl();
  if (game_) game_->setInitUrl(url.isText() ? *url.text() : url.isNone() ? "" : url.description());
  channel::VelmoraIOS::QB_initialize();
  // Comes last, so the scenario's first step finds initialisation already asked for.
  if (runner_) runner_->start();
}

Dict GameAppController::eventFields(const channel::ChannelEvent& e) {
  Dict fields;
  switch (e.kind) {
    case channel::ChannelEvent::Kind::Initialized:
      fields.set("success", e.success);
      break;
    case channel::ChannelEvent::Kind::Login:
      if (auto account = channel::ChannelTools::getDictionaryFromJSONString(e.data)) {
        // The mask goes into this parsed copy; e.data is untouched, so the runner still gets the
        // event in full. An empty token stays empty, which keeps that case visible in the log.
        if (Value* token = account->find("token"); token && token->isText() && !token->text()->empty())
          *token = Value(kMaskedToken);
        fields.set("account", Value(std::move(*account)));
      } else {
        fields.set("data", e.data);  // not JSON: nothing to mask in it
      }
      break;
    case channel::ChannelEvent::Kind::Logout:
      fields.set("data", e.data);
      break;
  }
  return fields;
}

void GameAppController::receive(const channel::ChannelEvent& e) {
  EventLog::shared().write(channel::eventKindName(e.kind), eventFields(e));
  if (game_) {
    switch (e.kind) {
      case channel::ChannelEvent::Kind::Initialized:
        game_->setStatus(e.success ? "Channel ready. Tap Log in." : "The channel failed to initialise.");
        break;
      case channel::ChannelEvent::Kind::Login: {
        auto account = channel::ChannelTools::getDictionaryFromJSONString(e.data);
        // Login data that cannot be parsed gives an empty text for both keys, and the status then
        // reads "Logged in as (no name) · uid (none)".
        auto shown = [&](const char* key) {
          const Value& v = account ? (*account)[key] : Value::absent();
          return v.isNone() ? std::string() : v.description();
        };
        std::string name = shown("name"), uid = shown("uid");
        game_->setStatus("Logged in as " + (name.empty() ? "(no name)" : name) + " · uid " +
                         (uid.empty() ? "(none)" : uid));
        break;
      }
      case channel::ChannelEvent::Kind::Logout:
        game_->setStatus("Logged out.");
        break;
    }
  }
  // Recorded last, so by the time a wait step can match this event, its log line is written and
  // the status text is up to date.
  if (runner_) runner_->recordChannelEvent(e);
}

void GameAppController::tearDown() {
  // Cleared first, so that no later event is sent to a controller whose window and game are being
  // dropped.
  channel::ChannelAgentEvent::setReceiver(nullptr);
  if (window) {
    window->setRootViewController(nullptr);
    window->setHidden(true);
  }
  window.reset();
  game_.reset();
}

}  // namespace engine
