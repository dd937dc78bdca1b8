// The MQTT session against a real mosquitto broker on loopback, on the real clock: logging in,
// subscriptions and their replacement, messages as bytes, a broker that goes away and comes
// back, a broker that is not there yet, and disconnecting. Every callback must arrive on the
// main thread.
#include "platform/mqtt/mqtt_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "tests/support/mosquitto_broker.h"

namespace {

using platform::Bytes;
using platform::MainLoop;
using platform::MqttSession;
using platform::MqttSettings;
using platform::MqttState;
using sdk_testing::MosquittoBroker;

struct Received {
  std::string topic;
  Bytes payload;
  bool retained = false;
};

class MqttSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MosquittoBroker::available()) GTEST_SKIP() << "mosquitto is not installed";
    loop_ = &MainLoop::resetForTesting(MainLoop::ClockKind::Real);
    std::string why;
    ASSERT_TRUE(broker_.start(&why)) << why;
  }

  MqttSettings settings(const MosquittoBroker& broker, const std::string& password = {}) const {
    return {broker.host(),     broker.port(),
            broker.userName(), password.empty() ? broker.password() : password,
            "session-test",    30};
  }

  // Watches every callback of the session; each must run on the main thread.
  void watch(MqttSession& session) {
    session.setMessageHandler([this](const Bytes& payload, const std::string& topic, bool retained) {
      EXPECT_TRUE(loop_->isMainThread());
      received_.push_back({topic, payload, retained});
    });
    session.setReconnectingHandler([this] {
      EXPECT_TRUE(loop_->isMainThread());
      ++reconnects_;
    });
    session.setStateHandler([this](MqttState s) {
      EXPECT_TRUE(loop_->isMainThread());
      states_.push_back(s);
    });
  }

  bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    return loop_->runUntil(done, seconds);
  }
  bool waitConnected(MqttSession& s) {
    return waitFor([&] { return s.isConnected(); });
  }

  // Topics received so far, in order.
  std::vector<std::string> topics() const {
    std::vector<std::string> out;
    for (const auto& r : received_) out.push_back(r.topic);
    return out;
  }

  // Publishes `marker` and waits for it: whatever the broker sent before it has arrived too.
  // A subscription made just before may reach the broker after the first publish, so it
  // publishes again a few times.
  bool publishAndWait(MosquittoBroker& broker, const std::string& topic, const std::string& payload = "m") {
    for (int i = 0; i < 5; ++i) {
      std::size_t before = received_.size();
      if (!broker.publish(topic, payload)) return false;
      bool got = waitFor(
          [&] {
            for (std::size_t k = before; k < received_.size(); ++k)
              if (received_[k].topic == topic) return true;
            return false;
          },
          1);
      if (got) return true;
    }
    return false;
  }

  MainLoop* loop_ = nullptr;
  MosquittoBroker broker_;
  std::vector<Received> received_;
  std::vector<MqttState> states_;
  int reconnects_ = 0;
};

TEST_F(MqttSessionTest, ConnectsWithThePasswordAndDeliversPayloadsAsBytes) {
  // A retained message waiting at the broker comes with its flag.
  ASSERT_TRUE(broker_.publish("game/keep", "kept", 1, true));
  MqttSession session;
  watch(session);
  session.setSubscriptions({{"game/bytes", 1}, {"game/keep", 0}});
  session.connect(settings(broker_));
  ASSERT_TRUE(waitConnected(session)) << (session.lastError() ? session.lastError()->message : "");
  EXPECT_EQ(states_, (std::vector<MqttState>{MqttState::Connecting, MqttState::Connected}));
  EXPECT_FALSE(session.lastError());

  std::string every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));
  every += "\xff\xfe not UTF-8, not JSON {";
  ASSERT_TRUE(publishAndWait(broker_, "game/bytes", every));
  const Received* keep = nullptr;
  const Received* bytes = nullptr;
  for (const auto& r : received_) {
    if (r.topic == "game/keep") keep = &r;
    if (r.topic == "game/bytes") bytes = &r;
  }
  ASSERT_TRUE(keep);
  EXPECT_TRUE(keep->retained);
  EXPECT_EQ(keep->payload, Bytes({'k', 'e', 'p', 't'}));
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(bytes->retained);
  EXPECT_EQ(bytes->payload, Bytes(every.begin(), every.end()));
}

TEST_F(MqttSessionTest, AWrongPasswordIsReportedAndNotRetried) {
  MqttSession session;
  watch(session);
  session.connect(settings(broker_, "not-the-password"));
  ASSERT_TRUE(waitFor([&] { return session.state() == MqttState::Error; }));
  ASSERT_TRUE(session.lastError());
  // mosquitto answers "not authorised" to a bad password; "bad user name or password" is the
  // other answer a broker may give.
  EXPECT_TRUE(session.lastError()->code == platform::mqtt_error::kNotAuthorized ||
              session.lastError()->code == platform::mqtt_error::kBadUserNameOrPassword)
      << session.lastError()->code;
  // Retries would come 1 and 3 s after the refusal.
  loop_->runFor(3.5);
  EXPECT_EQ(reconnects_, 0);
  EXPECT_EQ(session.state(), MqttState::Error);

  // The right password afterwards connects.
  session.updateSettings(settings(broker_));
  EXPECT_TRUE(waitConnected(session));
}

TEST_F(MqttSessionTest, ReplacingSubscriptionsWhileConnectedAndWhileNot) {
  MqttSession session;
  watch(session);
  // Replaced before the first connect: only the last map counts.
  session.setSubscriptions({{"t/a", 0}});
  session.setSubscriptions({{"t/b", 0}, {"t/c", 1}});
  session.connect(settings(broker_));
  ASSERT_TRUE(waitConnected(session));
  ASSERT_TRUE(publishAndWait(broker_, "t/c"));
  ASSERT_TRUE(broker_.publish("t/a", "x"));
  ASSERT_TRUE(publishAndWait(broker_, "t/b"));
  EXPECT_EQ(topics(), (std::vector<std::string>{"t/c", "t/b"}));

  // While connected: t/c goes, t/a comes, t/b stays.
  received_.clear();
  session.setSubscriptions({{"t/a", 0}, {"t/b", 0}});
  ASSERT_TRUE(publishAndWait(broker_, "t/a"));
  ASSERT_TRUE(broker_.publish("t/c", "x"));
  ASSERT_TRUE(publishAndWait(broker_, "t/b"));
  EXPECT_EQ(topics(), (std::vector<std::string>{"t/a", "t/b"}));

  // While disconnected: the next connect subscribes the new map only.
  session.disconnect();
  session.setSubscriptions({{"t/c", 0}});
  received_.clear();
  session.connect(settings(broker_));
  ASSERT_TRUE(waitConnected(session));
  ASSERT_TRUE(publishAndWait(broker_, "t/c"));
  ASSERT_TRUE(broker_.publish("t/a", "x"));
  ASSERT_TRUE(broker_.publish("t/b", "x"));
  ASSERT_TRUE(publishAndWait(broker_, "t/c"));
  EXPECT_EQ(topics(), (std::vector<std::string>{"t/c", "t/c"}));
}

TEST_F(MqttSessionTest, ABrokerRestartIsSurvivedWithTheSubscriptionsRestored) {
  MqttSession session;
  watch(session);
  session.setSubscriptions({{"game/live", 1}});
  session.connect(settings(broker_));
  ASSERT_TRUE(waitConnected(session));
  ASSERT_TRUE(publishAndWait(broker_, "game/live"));

  broker_.stop();
  ASSERT_TRUE(waitFor([&] { return session.state() == MqttState::Connecting; }));
  ASSERT_TRUE(session.lastError());
  EXPECT_EQ(session.lastError()->code, platform::mqtt_error::kConnectionLost);
  std::string why;
  ASSERT_TRUE(broker_.start(&why)) << why;
  ASSERT_TRUE(waitConnected(session));
  EXPECT_GE(reconnects_, 1);
  // The broker kept nothing of the old session: the session subscribed again by itself.
  received_.clear();
  EXPECT_TRUE(publishAndWait(broker_, "game/live"));
}

TEST_F(MqttSessionTest, AFirstConnectBeforeTheBrokerIsUpSucceedsOnceItStarts) {
  MosquittoBroker late;
  MqttSession session;
  watch(session);
  session.setSubscriptions({{"game/late", 0}});
  session.connect(settings(late));
  loop_->runFor(0.3);
  EXPECT_EQ(session.state(), MqttState::Connecting);
  ASSERT_TRUE(session.lastError());
  EXPECT_EQ(session.lastError()->code, platform::mqtt_error::kConnectionFailed);
  std::string why;
  ASSERT_TRUE(late.start(&why)) << why;
  ASSERT_TRUE(waitConnected(session));
  EXPECT_GE(reconnects_, 1);
  EXPECT_TRUE(publishAndWait(late, "game/late"));
}

TEST_F(MqttSessionTest, DisconnectEndsDeliveryAndRetryingUntilTheNextConnect) {
  MqttSession session;
  watch(session);
  session.setSubscriptions({{"game/x", 0}});
  session.connect(settings(broker_));
  ASSERT_TRUE(waitConnected(session));
  // The same settings again while connected change nothing.
  std::size_t statesBefore = states_.size();
  session.updateSettings(settings(broker_));
  EXPECT_EQ(session.state(), MqttState::Connected);
  EXPECT_EQ(states_.size(), statesBefore);

  session.disconnect();
  EXPECT_EQ(session.state(), MqttState::Closed);
  received_.clear();
  ASSERT_TRUE(broker_.publish("game/x", "after"));
  loop_->runFor(1.5);
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(reconnects_, 0);
  EXPECT_EQ(session.state(), MqttState::Closed);

  // The same settings after a disconnect connect again (a restart of the push channel does this).
  session.updateSettings(settings(broker_));
  ASSERT_TRUE(waitConnected(session));
  EXPECT_TRUE(publishAndWait(broker_, "game/x"));
}

TEST_F(MqttSessionTest, NewSettingsWhileConnectedReconnectWithThem) {
  MqttSession session;
  watch(session);
  session.setSubscriptions({{"game/y", 0}});
  session.connect(settings(broker_));
  ASSERT_TRUE(waitConnected(session));
  auto other = settings(broker_);
  other.clientId = "session-test-2";
  states_.clear();
  session.updateSettings(other);
  EXPECT_EQ(session.settings().clientId, "session-test-2");
  ASSERT_TRUE(waitConnected(session));
  EXPECT_EQ(states_, (std::vector<MqttState>{MqttState::Connecting, MqttState::Connected}));
  EXPECT_TRUE(publishAndWait(broker_, "game/y"));
}

}  // namespace
