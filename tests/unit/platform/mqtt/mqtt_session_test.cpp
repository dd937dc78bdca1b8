// The session's own rules, without a broker: retry delays on the manual clock against a port
// where nothing listens, settings and filters it refuses, and a session dropped mid-attempt.
#include "platform/mqtt/mqtt_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "tests/support/mosquitto_broker.h"

namespace {

using platform::MainLoop;
using platform::MqttSession;
using platform::MqttSettings;
using platform::MqttState;

class MqttSessionUnitTest : public ::testing::Test {
 protected:
  void SetUp() override { loop_ = &MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true); }

  // A loopback port nobody listens on: the broker object reserves one and is never started.
  MqttSettings closedPort() const { return {"127.0.0.1", unstarted_.port(), "u", "p", "unit", 30}; }

  MainLoop* loop_ = nullptr;
  sdk_testing::MosquittoBroker unstarted_;
};

TEST_F(MqttSessionUnitTest, FailedConnectsAreRetriedWithDoublingDelaysCappedAt64Seconds) {
  MqttSession session;
  std::vector<double> attempts;
  session.setReconnectingHandler([&] { attempts.push_back(loop_->now()); });
  session.connect(closedPort());
  EXPECT_EQ(session.state(), MqttState::Connecting);
  loop_->advance(400);
  // 1, 2, 4, ... 64 s after each failure, then 64 s for good.
  std::vector<double> expected = {1, 3, 7, 15, 31, 63, 127, 191, 255, 319, 383};
  EXPECT_EQ(attempts, expected);
  EXPECT_EQ(session.state(), MqttState::Connecting);
  ASSERT_TRUE(session.lastError());
  EXPECT_EQ(session.lastError()->code, platform::mqtt_error::kConnectionFailed);

  // A new connect starts the delays at 1 s again; disconnect ends the retrying.
  attempts.clear();
  double t0 = loop_->now();
  session.connect(closedPort());
  loop_->advance(4);
  EXPECT_EQ(attempts, (std::vector<double>{t0 + 1, t0 + 3}));
  session.disconnect();
  EXPECT_EQ(session.state(), MqttState::Closed);
  loop_->advance(200);
  EXPECT_EQ(attempts.size(), 2u);
}

TEST_F(MqttSessionUnitTest, InvalidSettingsEndInTheErrorStateWithoutRetrying) {
  struct Case {
    const char* what;
    MqttSettings settings;
  };
  const Case cases[] = {
      {"no host", {"", 1883, "u", "p", "c", 30}},
      {"port 0", {"127.0.0.1", 0, "u", "p", "c", 30}},
      {"port too large", {"127.0.0.1", 70000, "u", "p", "c", 30}},
      {"client id not UTF-8", {"127.0.0.1", 1883, "u", "p", "\xff\xfe", 30}},
      {"user name not UTF-8", {"127.0.0.1", 1883, "\xc3", "p", "c", 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MqttSession session;
    int reconnects = 0;
    session.setReconnectingHandler([&] { ++reconnects; });
    session.connect(c.settings);
    EXPECT_EQ(session.state(), MqttState::Error);
    ASSERT_TRUE(session.lastError());
    EXPECT_EQ(session.lastError()->code, platform::mqtt_error::kInvalidSettings);
    loop_->advance(100);
    EXPECT_EQ(reconnects, 0);
  }
}

TEST_F(MqttSessionUnitTest, SubscriptionMapKeepsOnlyUsableEntries) {
  MqttSession session;
  session.setSubscriptions({{"game/all", 1},
                            {"game/+/notice", 0},
                            {"game/#", 2},
                            {"", 0},
                            {"game/#/x", 1},
                            {"game/a+", 0},
                            {"game/qos", 3},
                            {"game/neg", -1}});
  platform::MqttSubscriptions expected = {{"game/all", 1}, {"game/+/notice", 0}, {"game/#", 2}};
  EXPECT_EQ(session.subscriptions(), expected);
}

TEST_F(MqttSessionUnitTest, ASessionDroppedDuringRetriesCallsNothingAfterwards) {
  int calls = 0;
  {
    MqttSession session;
    session.setReconnectingHandler([&] { ++calls; });
    session.setStateHandler([&](MqttState) { ++calls; });
    session.connect(closedPort());
    calls = 0;
    loop_->advance(1.5);
    EXPECT_GE(calls, 1);
    calls = 0;
  }
  loop_->advance(300);
  EXPECT_EQ(calls, 0);
}

// A broker that takes the TCP connection and never answers: the kernel completes the handshake
// on a listening socket nobody accepts from.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(MqttSessionUnitTest, ABrokerThatNeverAnswersEndsTheAttemptAfterTheKeepAlive) {
  SilentListener silent;
  ASSERT_NE(silent.port(), 0);
  MqttSession session;
  int reconnects = 0;
  session.setReconnectingHandler([&] { ++reconnects; });
  session.connect({"127.0.0.1", silent.port(), "u", "p", "silent", 5});
  // The attempt holds the manual clock until it ends; it must end by itself (about 5 s real).
  auto started = std::chrono::steady_clock::now();
  loop_->advance(0.5);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  ASSERT_TRUE(session.lastError());
  EXPECT_EQ(session.lastError()->code, platform::mqtt_error::kConnectionFailed);
  EXPECT_EQ(session.state(), MqttState::Connecting);
  EXPECT_EQ(reconnects, 0);  // the retry is due 1 s after the failure
}

}  // namespace
