// The push channel against a real mosquitto broker, on the real clock: the settings answer
// connects one session; background and foreground change the subscriptions (and only while
// connected); a reconnect message disconnects and, with a delay, starts again; two starts reuse
// the session; a broker restart is survived; every message type's action; a payload that is
// not JSON is only logged.
#include "sdk/push/push_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using platform::Dict;
using platform::List;
using platform::MainLoop;
using platform::MqttState;
using platform::Value;
using sdk_testing::MosquittoBroker;

// Keeps every line the SDK logs, as it is formatted.
class RecordingDestination : public LogDestination {
 public:
  // Tests read `lines` directly and without a lock, so asynchronous sending is switched off; the
  // minimum level of 0 is there so that low-level lines count too.
  RecordingDestination() {
    setAsynchronous(false);
    setMinLevel(0);
  }
  std::string send(unsigned level, const std::string& message, const std::string&, const std::string&,
                   const std::string&, unsigned, long) override {
    // Only the message text is kept. Each call adds exactly one entry, so a growing `lines.size()`
    // tells a test that the SDK has logged something new.
    lines.push_back(message);
    return message;
  }
  std::vector<std::string> lines;
};

// SetUp tags this topic "all" and the user topic with the exit tag. That tag alone decides which
// of the two is dropped in the background.
constexpr const char* kAllTopic = "game/all";
constexpr const char* kUserTopic = "game/user/7";

// What the channel asked of the core, one line per call.
class RecordingHost : public PushHost {
 public:
  explicit RecordingHost(std::vector<std::string>& calls) : calls_(calls) {}
  void openLink(const std::string& link) override { calls_.push_back("link " + link); }
  void openNoticePage(const Value& data) override { calls_.push_back("notice " + data.toJson()); }
  void openWebPage(const std::string& url) override { calls_.push_back("web " + url); }
  void closeSdkWindow() override { calls_.push_back("close"); }
  void terminate(int status) override { calls_.push_back("exit " + std::to_string(status)); }

 private:
  std::vector<std::string>& calls_;
};

class PushManagerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!MosquittoBroker::available()) GTEST_SKIP() << "mosquitto is not installed";
    state_.emplace(clockKind());
    sdk_testing::freshEnvironment({}, sdk_testing::sourcePath(GetParam()));
    std::string why;
    ASSERT_TRUE(broker_.start(&why)) << why;
    game_ =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
    topics_ = {{kAllTopic, "all"}, {kUserTopic, str(t()->pushTagExit)}};
    log_ = std::make_shared<RecordingDestination>();
    Log::addDestination(log_);

    auto push = PushManager::shared();
    platform::MqttSessionOptions options;
    options.minReconnectInterval = 0.2;
    options.maxReconnectInterval = 0.5;
    push->setSessionOptions(options);
    push->setHost(std::make_shared<RecordingHost>(calls_));
    push->setConfigFetcher([this](PushManager::ConfigAnswer done, PushManager::ConfigRefused) {
      ++fetches_;
      done(answer());
    });
    push->installApplicationHooks();
  }
  void TearDown() override {
    game_.reset();
    log_.reset();
    state_.reset();
  }

  virtual MainLoop::ClockKind clockKind() const { return MainLoop::ClockKind::Real; }
  static std::shared_ptr<StringTable> t() { return SdkConfig::shared().stringTable(); }
  // The wire name of a message field, by the bundle's key map.
  static std::string m(const std::string& field) {
    auto mapped = t()->keyMapPushMessage.entries()[field].text();
    return mapped && !mapped->empty() ? *mapped : field;
  }

  // The wire name of a settings field, by the bundle's key map.
  static std::string mappedConfigKey(const std::string& field) {
    auto mapped = t()->keyMapPushConfig.entries()[field].text();
    return mapped && !mapped->empty() ? *mapped : field;
  }
  // The server's settings answer in wire form, as the key maps lay it out.
  Dict answer() const {
    PushConfig c;
    c.host = broker_.host();
    c.port = std::to_string(broker_.port());
    c.userName = broker_.userName();
    c.password = broker_.password();
    c.clientId = clientId_;
    c.keepAlive = 30;
    List topics;
    for (const auto& [topic, type] : topics_) {
      topics.push_back(Dict{
          {str(t()->keyPushTopic), topic}, {str(t()->keyPushQos), 1}, {str(t()->keyPushTopicType), type}});
    }
    c.topics.value = Value(topics);
    return Dict{{str(t()->keyPushConfig), mapping::toDictionary(c)}};
  }

  // Turns the main loop until `done` holds or the time is up. Callers that ignore the result use
  // it as a grace period and let the check that follows report the actual value.
  bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return MainLoop::shared().runUntil(done, seconds);
  }
  bool startAndConnect() {
    PushManager::shared()->start();
    return waitFor([] { return PushManager::shared()->isConnected(); });
  }
  // Publishes a notice message carrying `marker` and reports whether its action ran. A
  // subscription made just before may reach the broker after the first publish, so the
  // publish is repeated a few times.
  bool delivered(const std::string& topic, const std::string& marker, double seconds = 2) {
    // The marker travels in field "n" of a notice. The notice hook records the whole message as
    // JSON, so the marker turns up in `calls_`.
    std::string payload =
        Value(Dict{{str(t()->keyPushType), str(t()->pushTypeNotice)}, {"n", marker}}).toJson();
    auto seen = [&] {
      // The search includes the quotes around the marker, so "u1" would not be found inside "u12".
      for (const auto& c : calls_)
        if (c.find("\"" + marker + "\"") != std::string::npos) return true;
      return false;
    };
    // Three tries share the time: with 1.5 s each waits up to 0.5 s. When nothing is expected to
    // arrive, the full time is spent. The same marker can be recorded more than once, so callers
    // must not count entries.
    for (int i = 0; i < 3 && !seen(); ++i) {
      broker_.publish(topic, payload, 1);
      waitFor(seen, seconds / 3);
    }
    return seen();
  }
  static bool alertShowing() {
    return platform::ui::Automation::dumpTree().toJson().find("\"AlertView\"") != std::string::npos;
  }

  std::optional<sdk_testing::ScopedSdkState> state_;
  MosquittoBroker broker_;
  platform::ui::WindowPtr game_;
  std::shared_ptr<RecordingDestination> log_;
  std::vector<std::string> calls_;
  int fetches_ = 0;
  std::string clientId_ = "push-test-1";
  // Pairs of topic and topic type, sent out by the next `answer()`.
  std::vector<std::pair<std::string, std::string>> topics_;
};

TEST_P(PushManagerTest, BackgroundDropsExactlyTheExitTopicsAndForegroundRestoresThem) {
  ASSERT_TRUE(startAndConnect());
  auto* client = PushManager::shared()->client();
  // This reads the client's own record of its subscriptions; the `delivered()` calls check that
  // the broker agrees.
  EXPECT_EQ(client->subscriptions(), (platform::MqttSubscriptions{{kAllTopic, 1}, {kUserTopic, 1}}));
  // Shows that the user topic works beforehand; otherwise the missing "u2" below would prove
  // nothing.
  ASSERT_TRUE(delivered(kUserTopic, "u1"));

  auto& center = platform::NotificationCenter::shared();
  center.post(platform::kAppWillResignActiveNotification);
  waitFor([&] { return client->subscriptions().size() == 1; }, 2);
  EXPECT_EQ(client->subscriptions(), (platform::MqttSubscriptions{{kAllTopic, 1}}));
  // The marker on the kept topic arrives after the broker has taken the change.
  EXPECT_TRUE(delivered(kAllTopic, "a2"));
  // Every probe needs a fresh marker, because `calls_` is not cleared in between. Reusing "u1"
  // would find the old entry at once and publish nothing.
  EXPECT_FALSE(delivered(kUserTopic, "u2", 1.5));

  center.post(platform::kAppDidBecomeActiveNotification);
  waitFor([&] { return client->subscriptions().size() == 2; }, 2);
  EXPECT_TRUE(delivered(kUserTopic, "u3"));
}

TEST_P(PushManagerTest, NothingChangesWhileNotConnected) {
  auto push = PushManager::shared();
  push->subscribeForBackground();  // no session yet: nothing to do, nothing made
  EXPECT_EQ(push->client(), nullptr);

  ASSERT_TRUE(startAndConnect());
  // Disconnecting keeps the client object, so its state and subscriptions can still be read
  // afterwards.
  push->disconnect();
  EXPECT_EQ(push->client()->state(), MqttState::Closed);
  // `auto` makes a copy, so the later comparisons are against the set as it was here.
  auto before = push->client()->subscriptions();
  push->subscribeForBackground();
  EXPECT_EQ(push->client()->subscriptions(), before);
  push->subscribeAll();
  EXPECT_EQ(push->client()->subscriptions(), before);
}

TEST_P(PushManagerTest, ReconnectMessageDisconnectsAndRestartsOnlyAfterAPositiveDelay) {
  struct Case {
    int delay;
    bool connectedAgain;
  };
  // With delay 0 the channel must stay closed and ask for nothing; with delay 1 it must be
  // connected again after exactly one more fetch.
  for (const Case& c : {Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE("delay " + std::to_string(c.delay));
    ASSERT_TRUE(startAndConnect());
    // Taken after the start, so that the start's own fetch is not counted.
    int fetchesBefore = fetches_;
    Dict msg{{str(t()->keyPushType), str(t()->pushTypeReconnect)}, {m("reconnectDelay"), c.delay}};
    broker_.publish(kAllTopic, Value(msg).toJson(), 1);
    // The wait has to catch the gap while it lasts: with delay 1 the channel is down for only
    // about a second.
    ASSERT_TRUE(waitFor([] { return !PushManager::shared()->isConnected(); }, 5));
    EXPECT_EQ(PushManager::shared()->client()->state(), MqttState::Closed);
    // 2.5 s leaves room for the 1 s delay and the new connection. For delay 0 it is the time in
    // which nothing may happen.
    waitFor([] { return PushManager::shared()->isConnected(); }, 2.5);
    EXPECT_EQ(PushManager::shared()->isConnected(), c.connectedAgain);
    EXPECT_EQ(fetches_ - fetchesBefore, c.connectedAgain ? 1 : 0);
    // Stops the channel so that the next case starts from a closed one.
    PushManager::shared()->disconnect();
  }
}

// A logout between the settings request and its answer, or during a reconnect message's delay,
// leaves the channel stopped: neither the late answer nor the delayed restart connects again.
TEST_P(PushManagerTest, ADisconnectWinsOverALateAnswerAndAPendingRestart) {
  std::function<void(const Dict&)> late;
  PushManager::shared()->setConfigFetcher([&](PushManager::ConfigAnswer done, PushManager::ConfigRefused) {
    ++fetches_;
    late = std::move(done);
  });
  PushManager::shared()->start();
  ASSERT_TRUE(late);
  PushManager::shared()->disconnect();
  late(answer());
  EXPECT_EQ(PushManager::shared()->client(), nullptr);

  PushManager::shared()->setConfigFetcher([this](PushManager::ConfigAnswer done, PushManager::ConfigRefused) {
    ++fetches_;
    done(answer());
  });
  ASSERT_TRUE(startAndConnect());
  int before = fetches_;
  Dict msg{{str(t()->keyPushType), str(t()->pushTypeReconnect)}, {m("reconnectDelay"), 1}};
  broker_.publish(kAllTopic, Value(msg).toJson(), 1);
  ASSERT_TRUE(waitFor([] { return !PushManager::shared()->isConnected(); }, 5));
  PushManager::shared()->disconnect();  // the player logs out
  MainLoop::shared().runFor(1.5);
  EXPECT_EQ(fetches_, before);
  EXPECT_FALSE(PushManager::shared()->isConnected());
}

// An alert pushed without buttons still gets one, so the player can close it.
TEST_P(PushManagerTest, AnAlertWithoutButtonsCanBeClosed) {
  ASSERT_TRUE(startAndConnect());
  Dict msg{{str(t()->keyPushType), str(t()->pushTypeAlert)}, {m("text"), "Maintenance at noon"}};
  broker_.publish(kAllTopic, Value(msg).toJson(), 1);
  ASSERT_TRUE(waitFor(alertShowing, 5));
  // Lets the fade-in finish, with 0.2 s to spare, before the button is tapped.
  MainLoop::shared().runFor(AlertView::kFadeDuration + 0.2);
  auto confirm = StyleFactory::uiTexts();
  // The message named no button, so the one to tap carries the SDK's own confirm text.
  ASSERT_TRUE(platform::ui::Automation::tapText(str(confirm->txtConfirm)));
  EXPECT_TRUE(waitFor([] { return !alertShowing(); }, 5));
  // Closing this alert is all the tap does; no hook may run.
  EXPECT_TRUE(calls_.empty());
}

// While the broker is away the session retries and each retry asks for the settings; with the
// server slow to answer, the requests must not pile up: one at a time.
TEST_P(PushManagerTest, RetriesAskForTheSettingsOneRequestAtATime) {
  ASSERT_TRUE(startAndConnect());
  std::vector<std::function<void(const Dict&)>> held;
  PushManager::shared()->setConfigFetcher(
      [&](PushManager::ConfigAnswer done, PushManager::ConfigRefused) { held.push_back(std::move(done)); });
  broker_.stop();
  MainLoop::shared().runFor(2.5);  // several retries, 0.2 to 0.5 s apart
  ASSERT_EQ(held.size(), 1u);
  std::string why;
  ASSERT_TRUE(broker_.start(&why)) << why;
  held.front()(answer());
  ASSERT_TRUE(waitFor([] { return PushManager::shared()->isConnected(); }, 10));
  // Answered: the next start asks again.
  PushManager::shared()->start();
  EXPECT_EQ(held.size(), 2u);
}

TEST_P(PushManagerTest, TwoStartsReuseOneSessionWithTheNewSettings) {
  ASSERT_TRUE(startAndConnect());
  auto* first = PushManager::shared()->client();
  // These fields feed `answer()`, so the second start receives another client id and another topic
  // list.
  clientId_ = "push-test-2";
  topics_ = {{"game/other", "all"}};
  PushManager::shared()->start();
  // Compares pointers: the second start must configure the existing client and not replace it.
  EXPECT_EQ(PushManager::shared()->client(), first);
  EXPECT_EQ(first->settings().clientId, "push-test-2");
  EXPECT_EQ(first->subscriptions(), (platform::MqttSubscriptions{{"game/other", 1}}));
  ASSERT_TRUE(waitFor([&] { return first->isConnected(); }));
  // One fetch for each start, and none from a retry in between.
  EXPECT_EQ(fetches_, 2);
  EXPECT_TRUE(delivered("game/other", "o1"));
  EXPECT_FALSE(delivered(kAllTopic, "gone", 1));
}

TEST_P(PushManagerTest, SurvivesABrokerRestartWithFreshSettings) {
  ASSERT_TRUE(startAndConnect());
  int fetchesBefore = fetches_;
  broker_.stop();
  // The loss has to be seen first; otherwise the wait for the connection below could succeed on
  // the old one.
  ASSERT_TRUE(waitFor([] { return !PushManager::shared()->isConnected(); }, 5));
  std::string why;
  ASSERT_TRUE(broker_.start(&why)) << why;
  ASSERT_TRUE(waitFor([] { return PushManager::shared()->isConnected(); }, 10));
  // Each retry of the session asks the server for the settings again.
  EXPECT_GT(fetches_, fetchesBefore);
  // Delivery on the user topic shows that the subscriptions are in force at the restarted broker,
  // beyond the connection itself.
  EXPECT_TRUE(delivered(kUserTopic, "after-restart"));
}

TEST_P(PushManagerTest, EveryMessageTypeRunsItsAction) {
  ASSERT_TRUE(startAndConnect());
  auto s = t();
  const std::string typeKey = str(s->keyPushType);
  // A None action leaves the action key out of the button altogether, which is the "without
  // action" case.
  auto button = [&](const std::string& title, const Value& action) {
    Dict b{{str(s->keyPushButtonTitle), title}};
    if (!action.isNone()) b.set(str(s->keyPushButtonAction), action);
    return Value(b);
  };
  // The link key is present even when the link is empty, as for the exit action.
  auto action = [&](const Text& kind, const std::string& link = {}) {
    return Value(Dict{{str(s->keyPushActionType), str(kind)}, {str(s->keyPushActionLink), link}});
  };
  struct Case {
    std::string name;
    Dict message;
    std::string tapText;   // an alert button to tap, if any
    std::string expected;  // the hook call, empty for none
  };
  Dict notice{{typeKey, str(s->pushTypeNotice)}, {"id", 5}};
  // The notice hook gets the whole message, type and id included, so the expected text is the JSON
  // of the message itself. "shut" stands for a web action other than open, and it closes the SDK
  // window.
  std::vector<Case> cases = {
      {"notice", notice, "", "notice " + Value(notice).toJson()},
      {"web open",
       Dict{{typeKey, str(s->pushTypeWeb)},
            {m("webAction"), str(s->pushWebOpen)},
            {m("url"), "https://x.test/p"}},
       "", "web https://x.test/p"},
      {"web close", Dict{{typeKey, str(s->pushTypeWeb)}, {m("webAction"), "shut"}}, "", "close"},
      {"alert open link",
       Dict{{typeKey, str(s->pushTypeAlert)},
            {m("title"), "Event"},
            {m("text"), "A new event"},
            {m("buttons"), List{button("Later", Value()),
                                button("Go", action(s->pushActionOpenLink, "https://x.test/ev"))}}},
       "Go", "link https://x.test/ev"},
      {"alert exit",
       Dict{{typeKey, str(s->pushTypeAlert)},
            {m("text"), "Closing"},
            {m("buttons"), List{button("Quit", action(s->pushTagExit))}}},
       "Quit", "exit 0"},
      {"alert button without action",
       Dict{{typeKey, str(s->pushTypeAlert)},
            {m("text"), "Hi"},
            {m("buttons"), List{button("Fine", Value())}}},
       "Fine", ""},
      {"unknown type", Dict{{typeKey, "fireworks"}}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    // Counted before publishing, so the log line for this message cannot be missed. The log is the
    // one sign of arrival that all the cases share, the unknown type included.
    std::size_t logged = log_->lines.size();
    ASSERT_TRUE(broker_.publish(kAllTopic, Value(c.message).toJson(), 1));
    ASSERT_TRUE(waitFor([&] { return log_->lines.size() > logged; }, 5));
    if (!c.tapText.empty()) {
      ASSERT_TRUE(waitFor(alertShowing, 5));
      MainLoop::shared().runFor(AlertView::kFadeDuration + 0.2);
      ASSERT_TRUE(platform::ui::Automation::tapText(c.tapText));
      ASSERT_TRUE(waitFor([] { return !alertShowing(); }, 5));
      // The result is ignored because some cases expect no call; for those the 0.3 s pass in full
      // before `calls_` is checked.
      waitFor([&] { return !calls_.empty(); }, 0.3);
    } else {
      waitFor([&] { return !calls_.empty(); }, 0.3);
    }
    // The streamed `front()` is evaluated only when the check fails, that is, when `calls_` has an
    // entry. The other branch compares the whole list, so an action that ran twice fails as well.
    if (c.expected.empty())
      EXPECT_TRUE(calls_.empty()) << calls_.front();
    else
      EXPECT_EQ(calls_, std::vector<std::string>{c.expected});
  }

  // The badge goes to the floating ball whole; the review prompt to the platform.
  Dict badge{{typeKey, str(s->pushTypeBall)}, {"badge", "show"}, {"link", "https://x.test/b"}};
  broker_.publish(kAllTopic, Value(badge).toJson(), 1);
  ASSERT_TRUE(waitFor([] { return FloatingBall::shared()->badgeMessage().isDict(); }, 5));
  EXPECT_EQ(FloatingBall::shared()->badgeMessage().toJson(), Value(badge).toJson());
  broker_.publish(kAllTopic, Value(Dict{{typeKey, str(s->pushTypeReview)}}).toJson(), 1);
  EXPECT_TRUE(waitFor([] { return !platform::ui::Application::shared().records("review").empty(); }, 5));

  // A marquee puts a strip on the game's window.
  Dict marquee{{typeKey, str(s->pushTypeMarquee)},
               {m("text"), "Double gems today"},
               {m("repeatCount"), 1},
               {m("duration"), 1.0}};
  broker_.publish(kAllTopic, Value(marquee).toJson(), 1);
  ASSERT_TRUE(waitFor([] { return PushManager::shared()->marquees().size() == 1; }, 5));
  // The parent must be the very window SetUp made key, not just some window.
  EXPECT_EQ(PushManager::shared()->marquees().front()->superview(), game_);
}

TEST_P(PushManagerTest, APayloadThatIsNotJsonIsOnlyLogged) {
  ASSERT_TRUE(startAndConnect());
  // Plain text, valid JSON that is a list and not a dictionary, and an object cut off before its
  // closing brace.
  for (const std::string payload : {"not json at all", "[1, 2]", "{\"type\": \"notice\""}) {
    SCOPED_TRACE(payload);
    calls_.clear();
    std::size_t logged = log_->lines.size();
    ASSERT_TRUE(broker_.publish(kAllTopic, payload, 1));
    ASSERT_TRUE(waitFor([&] { return log_->lines.size() > logged; }, 5));
    // The newest line must name the topic the bad payload came in on.
    EXPECT_NE(log_->lines.back().find(kAllTopic), std::string::npos) << log_->lines.back();
    waitFor([&] { return !calls_.empty(); }, 0.2);
    EXPECT_TRUE(calls_.empty());
    // A bad payload must not cost the connection.
    EXPECT_TRUE(PushManager::shared()->isConnected());
  }
}

// The same broker on the manual clock: the channel's own delays run in virtual time while the
// broker's answers hold the clock (a connect attempt is work in flight).
class PushManagerVirtualTimeTest : public PushManagerTest {
 protected:
  MainLoop::ClockKind clockKind() const override { return MainLoop::ClockKind::Manual; }
};

// A broker refusing the credentials does not stop push for good: new settings are fetched after
// 2 s, doubling up to 60 s while the refusals go on, and after a connect the delays start again.
TEST_P(PushManagerVirtualTimeTest, RefusedCredentialsFetchNewSettingsWithABackOff) {
  auto& loop = MainLoop::shared();
  std::vector<double> fetchedAt;
  int refusals = 7;  // fetches answered with a password the broker refuses
  PushManager::shared()->setConfigFetcher([&](PushManager::ConfigAnswer done, PushManager::ConfigRefused) {
    fetchedAt.push_back(loop.now());
    Dict a = answer();
    if (refusals-- > 0) a.find(str(t()->keyPushConfig))->dict()->set(mappedConfigKey("password"), "rotated");
    done(a);
  });
  PushManager::shared()->start();
  ASSERT_TRUE(waitFor([] { return PushManager::shared()->isConnected(); }, 600));
  ASSERT_EQ(fetchedAt.size(), 8u);
  const double expected[] = {2, 4, 8, 16, 32, 60, 60};
  for (std::size_t i = 1; i < fetchedAt.size(); ++i)
    EXPECT_NEAR(fetchedAt[i] - fetchedAt[i - 1], expected[i - 1], 0.05) << "fetch " << i;

  // Connected once: the next refusal waits 2 s again.
  refusals = 1;
  PushManager::shared()->disconnect();
  PushManager::shared()->start();
  ASSERT_TRUE(waitFor([] { return PushManager::shared()->isConnected(); }, 600));
  ASSERT_EQ(fetchedAt.size(), 10u);
  EXPECT_NEAR(fetchedAt[9] - fetchedAt[8], 2, 0.05);

  // A logout while waiting for new settings ends the waiting.
  refusals = 1;
  PushManager::shared()->disconnect();
  PushManager::shared()->start();
  ASSERT_TRUE(waitFor([] { return PushManager::shared()->client()->state() == MqttState::Error; }, 60));
  PushManager::shared()->disconnect();
  loop.advance(120);
  EXPECT_EQ(fetchedAt.size(), 11u);
  EXPECT_FALSE(PushManager::shared()->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Bundles, PushManagerVirtualTimeTest,
                         ::testing::Values("bundle", "tests/fixtures/bundle-alt"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "bundle" ? std::string("Sample") : std::string("Alt");
                         });

// Runs every test above once for each of the two bundles, whose paths are the parameters.
INSTANTIATE_TEST_SUITE_P(Bundles, PushManagerTest, ::testing::Values("bundle", "tests/fixtures/bundle-alt"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the bundle path cannot serve as one.
                           return info.param == "bundle" ? std::string("Sample") : std::string("Alt");
                         });

}  // namespace
