/*
 * Drives the static channel interface of VelmoraIOS and the events that come back from it. Calls
 * go to one agent object, made on first use by the factory registered under the class name that
 * Info.json gives, and kept from then on; a test therefore registers and names its class before
 * the first call. Answers travel the other way through ChannelAgentEvent to a single receiver,
 * which the fixture collects in `events`. Console lines are collected as well, because some of the
 * expected behaviour shows up nowhere else.
 */
#include "channel/velmora_ios.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "channel/channel_agent_event.h"
#include "channel/channel_tools.h"
#include "channel/logging_agent.h"
#include "platform/device/environment.h"
#include "platform/foundation/console.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/window.h"
#include "tests/support/testing.h"

namespace {

using channel::ChannelAgentEvent;
using channel::ChannelEvent;
using channel::VelmoraIOS;
using platform::Dict;
using platform::Value;

// Records every call with its arguments, in one text per call.
class RecordingAgent : public channel::QB_DelegateEvent {
 public:
  std::vector<std::string> calls;
  platform::Value QB_InitUrl() override {
    calls.push_back("QB_InitUrl");
    return Value("https://agent.test/");
  }
  void QB_initialize() override { calls.push_back("QB_initialize"); }
  void QB_login(const std::string& t) override { calls.push_back("QB_login:" + t); }
  void QB_logout(const std::string& t) override { calls.push_back("QB_logout:" + t); }
  // The amount is recorded as Value describes it, so a whole 30 appears as "30" without decimals.
  void QB_pay(const std::string& j, const std::string& o, const std::string& p, double a) override {
    calls.push_back("QB_pay:" + j + "|" + o + "|" + p + "|" + Value(a).description());
  }
  void QB_ReportCreateRole(const std::string& j) override { calls.push_back("QB_ReportCreateRole:" + j); }
  void QB_ReportEnterZone(const std::string& j) override { calls.push_back("QB_ReportEnterZone:" + j); }
  void QB_ReportLevelUp(const std::string& j) override { calls.push_back("QB_ReportLevelUp:" + j); }
  void QB_ReportLoginRole(const std::string& j) override { calls.push_back("QB_ReportLoginRole:" + j); }
  void QB_openUserCenter(const std::string& p) override { calls.push_back("QB_openUserCenter:" + p); }
  // Answers false because VelmoraIOS answers true here when it has no agent; a false that comes
  // back must be the agent's own.
  bool applicationDidFinishLaunchingWithOptions(platform::ui::Application&, const Dict& o) override {
    calls.push_back("launch:" + Value(o).toJson());
    return false;
  }
  // True for the matching reason: without an agent the answer is false.
  bool applicationOpenUrlOptions(platform::ui::Application&, const std::string& url, const Dict& o) override {
    calls.push_back("openURL:" + url + Value(o).toJson());
    return true;
  }
};

class VelmoraIOSTest : public sdk_testing::FreshDevice {
 protected:
  // The base class goes first, then the sink is put in place, so `console` holds what is printed
  // from here on. The lock lets lines be added from more than one thread.
  void SetUp() override {
    FreshDevice::SetUp();
    platform::setConsoleSink([this](const std::string& line) {
      std::lock_guard lock(consoleMutex);
      console.push_back(line);
    });
  }
  // Starts from the current info so that other keys survive, and changes just the class name.
  // Setting the environment up again after the write makes the new name take effect.
  void nameAgentClass(const std::string& name) {
    auto& env = platform::Environment::shared();
    Dict info = env.info();
    info.set(channel::kAgentClassInfoKey, name);
    platform::files::writeFileAtomically(platform::files::joinPath(env.appDir(), "Info.json"),
                                         Value(info).toJson(true));
    platform::Environment::setUp(env.appDir(), env.deviceDir());
  }
  // The factory hands out this same object whenever it is asked, so a test can compare it with
  // what VelmoraIOS uses and read the calls made on it.
  std::shared_ptr<RecordingAgent> registerRecording(const std::string& name) {
    auto agent = std::make_shared<RecordingAgent>();
    VelmoraIOS::registerAgentClass(name, [agent] { return agent; });
    return agent;
  }
  // Not part of SetUp, so a test has to call this before it expects anything in `events`.
  void listen() {
    ChannelAgentEvent::setReceiver([this](const ChannelEvent& e) { events.push_back(e); });
  }
  std::mutex consoleMutex;
  std::vector<std::string> console;
  std::vector<ChannelEvent> events;
};

TEST_F(VelmoraIOSTest, MakesTheAgentClassTheAppNamesOnceAndKeepsIt) {
  auto mainAgent = registerRecording("MainAgent");
  auto other = registerRecording("OtherAgent");
  // No key: the host's bridge.
  EXPECT_EQ(VelmoraIOS::agentClassName(), "MainAgent");
  nameAgentClass("OtherAgent");
  EXPECT_EQ(VelmoraIOS::agentClassName(), "OtherAgent");
  EXPECT_EQ(VelmoraIOS::currentAgent(), nullptr);  // made on first use only
  auto agent = VelmoraIOS::agent();
  EXPECT_EQ(agent, other);
  // Kept for the process, whatever Info.json says later.
  nameAgentClass("MainAgent");
  // Info.json names MainAgent again by now, but the choice fell at the first agent() call and is
  // not made anew.
  EXPECT_EQ(VelmoraIOS::agent(), other);
  EXPECT_TRUE(console.empty());
}

TEST_F(VelmoraIOSTest, AnUnregisteredClassSaysSoOnceAndTheCallsGoNowhere) {
  nameAgentClass("NoSuchAgent");
  EXPECT_FALSE(VelmoraIOS::isAgentClassRegistered("NoSuchAgent"));
  listen();
  VelmoraIOS::QB_initialize();
  VelmoraIOS::QB_login("");
  VelmoraIOS::QB_pay("{}", "o", "p", 1);
  // The answers given without an agent: no URL, true for the launch and false for opening a URL.
  EXPECT_TRUE(VelmoraIOS::QB_InitUrl().isAbsent());
  EXPECT_TRUE(VelmoraIOS::applicationDidFinishLaunchingWithOptions(platform::ui::Application::shared(), {}));
  EXPECT_FALSE(VelmoraIOS::applicationOpenUrlOptions(platform::ui::Application::shared(), "x://y", {}));
  // Even initialize and login produce no event, so a game waiting for one gets none.
  EXPECT_TRUE(events.empty());
  // Six calls have been forwarded by now, and the missing class was reported for the first one
  // alone.
  ASSERT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("NoSuchAgent"), std::string::npos);
  // A factory that makes nothing counts as no class.
  VelmoraIOS::resetForTesting();
  VelmoraIOS::registerAgentClass("MainAgent", [] { return channel::AgentPtr(); });
  nameAgentClass("MainAgent");
  // The factory returned a null pointer, yet agent() still gives an object, so callers need no
  // null check.
  EXPECT_NE(VelmoraIOS::agent(), nullptr);
  // One line from the first half of the test and one for the factory that made nothing.
  EXPECT_EQ(console.size(), 2u);
}

TEST_F(VelmoraIOSTest, EveryGameCallAndHookReachesTheAgentWithItsArguments) {
  auto agent = registerRecording("MainAgent");
  auto& app = platform::ui::Application::shared();
  EXPECT_EQ(VelmoraIOS::QB_InitUrl(), Value("https://agent.test/"));
  VelmoraIOS::QB_initialize();
  VelmoraIOS::QB_login("ignored");
  VelmoraIOS::QB_logout("");
  VelmoraIOS::QB_pay(R"({"ZoneID":1})", "order-1", "gems.60", 30);
  VelmoraIOS::QB_ReportCreateRole("c");
  VelmoraIOS::QB_ReportEnterZone("e");
  VelmoraIOS::QB_ReportLevelUp("l");
  VelmoraIOS::QB_ReportLoginRole("r");
  VelmoraIOS::QB_openUserCenter("tab=1");
  // The agent's answers come back unchanged.
  EXPECT_FALSE(VelmoraIOS::applicationDidFinishLaunchingWithOptions(app, Dict{{"k", "v"}}));
  EXPECT_TRUE(VelmoraIOS::applicationOpenUrlOptions(app, "game://open", Dict{{"src", "x"}}));
  // Comparing the whole list also proves the order and that no call arrived twice or was added.
  // Texts pass through untouched, even "ignored" for the login and the empty one for the logout.
  EXPECT_EQ(agent->calls,
            (std::vector<std::string>{"QB_InitUrl", "QB_initialize", "QB_login:ignored",
                                      "QB_logout:", R"(QB_pay:{"ZoneID":1}|order-1|gems.60|30)",
                                      "QB_ReportCreateRole:c", "QB_ReportEnterZone:e", "QB_ReportLevelUp:l",
                                      "QB_ReportLoginRole:r", "QB_openUserCenter:tab=1",
                                      R"(launch:{"k":"v"})", R"(openURL:game://open{"src":"x"})"}));
}

TEST_F(VelmoraIOSTest, EventsReachTheGameOnTheMainThread) {
  listen();
  ChannelAgentEvent::initialized(true);
  ChannelAgentEvent::login(R"({"uid":"1"})");
  ChannelAgentEvent::logout("");
  // The loop has not run yet, so events sent on the main thread are delivered inside the sending
  // call.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ChannelEvent::Kind::Initialized);
  EXPECT_TRUE(events[0].success);
  EXPECT_EQ(events[1].kind, ChannelEvent::Kind::Login);
  EXPECT_EQ(events[1].data, R"({"uid":"1"})");
  EXPECT_EQ(events[2].kind, ChannelEvent::Kind::Logout);

  // From another thread: carried to the main loop, not delivered on that thread.
  std::thread([] { ChannelAgentEvent::login("from a worker"); }).join();
  // join() has returned, so the worker's call is over, and still nothing has been delivered: the
  // event waits in the loop until runUntilIdle below.
  EXPECT_EQ(events.size(), 3u);
  platform::MainLoop::shared().runUntilIdle();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[3].data, "from a worker");

  // Nobody listening: dropped, nothing breaks.
  ChannelAgentEvent::setReceiver(nullptr);
  ChannelAgentEvent::initialized(false);
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(VelmoraIOSTest, LoggingAgentAnswersWithoutAServerAndLogsEachCall) {
  nameAgentClass(channel::kLoggingAgentClass);
  auto& env = platform::Environment::shared();
  // Read after nameAgentClass, so this dictionary already holds the class name and the second
  // write keeps it.
  Dict info = env.info();
  info.set("Velmora_InitUrl", "https://init.test/");
  platform::files::writeFileAtomically(platform::files::joinPath(env.appDir(), "Info.json"),
                                       Value(info).toJson());
  platform::Environment::setUp(env.appDir(), env.deviceDir());
  listen();
  EXPECT_EQ(VelmoraIOS::QB_InitUrl(), Value("https://init.test/"));
  VelmoraIOS::QB_initialize();
  VelmoraIOS::QB_login("");
  VelmoraIOS::QB_pay("{}", "order-7", "gems", 6);
  VelmoraIOS::QB_logout("");
  // Three events for five calls: the URL query and the payment send none. They are here without
  // the loop having run.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, ChannelEvent::Kind::Initialized);
  auto account = channel::ChannelTools::getDictionaryFromJSONString(events[1].data);
  ASSERT_TRUE(account);
  EXPECT_EQ((*account)["uid"], Value("10000001"));
  // The made-up account has a uid but no token, so code that reads the login data must cope
  // without one.
  EXPECT_FALSE(account->contains("token"));
  EXPECT_EQ(events[2].kind, ChannelEvent::Kind::Logout);
  // One line per call in call order, which puts the payment, the fourth call, at index 3. Its
  // amount 6 is printed with two decimals.
  ASSERT_EQ(console.size(), 5u);
  EXPECT_NE(console[3].find("order-7 gems 6.00"), std::string::npos) << console[3];
  for (auto& line : console) EXPECT_EQ(line.rfind("[VelmoraLoggingAgent] ", 0), 0u) << line;
}

}  // namespace
