// The demo game in this process, on the manual clock: a test agent registered as the app's
// channel agent, the game's application controller launched through the application main, and
// the event stream in a file the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/channel_agent_event.h"
#include "channel/velmora_ios.h"
#include "engine/automation_runner.h"
#include "engine/event_log.h"
#include "engine/game_app_controller.h"
#include "platform/foundation/console.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/application_main.h"
#include "tests/support/testing.h"

namespace engine_testing {

// Answers like a channel with a server a second away; records every call.
class TestAgent : public channel::QB_DelegateEvent {
 public:
  // Method names without arguments, in the colon form that scenarios use; opening a URL is the
  // exception and adds the URL after a space.
  std::vector<std::string> calls;
  std::vector<std::string> payArgs;  // payJson, orderID, productID, amount
  std::string roleJson;
  // When false, QB_login is still recorded but no login event follows, so a wait for it runs to
  // its timeout.
  bool answerLogin = true;

  platform::Value QB_InitUrl() override {
    calls.push_back("QB_InitUrl");
    return platform::Value("https://init.test/");
  }
  void QB_initialize() override {
    calls.push_back("QB_initialize");
    // Sent from inside the call, so the game hears of it before QB_initialize returns.
    channel::ChannelAgentEvent::initialized(true);
  }
  void QB_login(const std::string&) override {
    calls.push_back("QB_login:");
    if (!answerLogin) return;
    // The answer needs a running loop: it becomes due one second of loop time after the call. The
    // token in it is there so that tests can check it is masked in the event file.
    platform::MainLoop::shared().postAfter(1, [] {
      channel::ChannelAgentEvent::login(R"({"uid":"7","name":"Tester","token":"secret-token"})");
    });
  }
  void QB_logout(const std::string&) override {
    calls.push_back("QB_logout:");
    channel::ChannelAgentEvent::logout("");
  }
  void QB_pay(const std::string& j, const std::string& o, const std::string& p, double a) override {
    calls.push_back("QB_pay:orderID:productID:amount:");
    // Assigned, not appended: after several payments just the last one's four arguments remain.
    payArgs = {j, o, p, platform::Value(a).description()};
  }
  void QB_ReportEnterZone(const std::string& j) override {
    calls.push_back("QB_ReportEnterZone:");
    roleJson = j;
  }
  void QB_openUserCenter(const std::string&) override { calls.push_back("QB_openUserCenter:"); }
  bool applicationDidFinishLaunchingWithOptions(platform::ui::Application&, const platform::Dict&) override {
    calls.push_back("application:didFinishLaunchingWithOptions:");
    return true;
  }
  bool applicationOpenUrlOptions(platform::ui::Application&, const std::string& url,
                                 const platform::Dict&) override {
    calls.push_back("application:openURL:options: " + url);
    return true;
  }
};

class EngineTest : public sdk_testing::FreshDevice {
 protected:
  // The base class runs first because the paths below are built from its environment. The agent is
  // registered and the event log opened before play() launches the game, so the launch itself is
  // already answered and logged.
  void SetUp() override {
    FreshDevice::SetUp();
    agent = std::make_shared<TestAgent>();
    channel::VelmoraIOS::registerAgentClass("MainAgent", [a = agent] { return a; });
    eventsPath = platform::files::joinPath(env().deviceDir(), "events.jsonl");
    // Just a path at this point; nothing creates the folder here, which lets a test put a file in
    // its place.
    shotsDir = platform::files::joinPath(env().deviceDir(), "shots");
    ASSERT_TRUE(engine::EventLog::shared().open(eventsPath));
  }
  void TearDown() override {
    // A test that never called play() has no controller. The log is closed before the base class
    // finishes, as its file lies in the device folder.
    if (controller) controller->tearDown();
    engine::EventLog::shared().close();
    FreshDevice::TearDown();
  }

  // Launches the game with the scenario and runs until it ends (at most `limit` seconds of
  // virtual time); answers the run's status, -1 when it did not end.
  int play(const std::string& scenarioText, double limit = 600) {
    auto scenario = engine::parseScenario(scenarioText);
    EXPECT_TRUE(scenario.errors.empty()) << (scenario.errors.empty() ? "" : scenario.errors[0]);
    runner = std::make_shared<engine::AutomationRunner>(scenario.steps, shotsDir);
    runner->onFinish = [this](int s) { status = s; };
    runner->onProgress = nullptr;  // the progress lines have a test of their own
    platform::setConsoleSink([r = runner](const std::string& line) {
      engine::EventLog::shared().write("console", platform::Dict{{"text", line}});
      r->recordConsoleLine(line);
    });
    controller = std::make_shared<engine::GameAppController>(runner);
    platform::ui::ApplicationMain::launch(controller);
    platform::MainLoop::shared().runUntil([this] { return runner->isFinished(); }, limit);
    return runner->isFinished() ? status : -1;
  }

  // The event lines written so far, parsed.
  std::vector<platform::Dict> events() const {
    std::vector<platform::Dict> out;
    auto text = platform::files::readText(eventsPath);
    if (!text) return out;
    std::size_t start = 0;
    while (start < text->size()) {
      std::size_t end = text->find('\n', start);
      // A last line without a line break ends at the end of the text. For "a\nb", of size 3, the
      // first round has end 1 and start 2, the second has end 3 and start 4, and the loop stops.
      // For "a\n" it stops at start 2, so no empty line is parsed.
      if (end == std::string::npos) end = text->size();
      platform::Value v = platform::Value::parseJson(text->substr(start, end - start));
      // A line that is not an object fails the test but is left out, so the rest can still be
      // looked at.
      EXPECT_TRUE(v.isDict()) << text->substr(start, end - start);
      if (v.isDict()) out.push_back(*v.dict());
      start = end + 1;
    }
    return out;
  }
  std::vector<platform::Dict> eventsNamed(const std::string& name) const {
    std::vector<platform::Dict> out;
    // The file is read and parsed anew for each call, so the answer includes events written since
    // the last one.
    for (auto& e : events())
      if (e["event"] == platform::Value(name)) out.push_back(e);
    return out;
  }

  std::shared_ptr<TestAgent> agent;
  std::shared_ptr<engine::AutomationRunner> runner;
  std::shared_ptr<engine::GameAppController> controller;
  std::string eventsPath, shotsDir;
  // Set by the runner's onFinish in play().
  int status = -1;
};

}  // namespace engine_testing
