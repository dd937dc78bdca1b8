// The session's main thread and its network thread share the pending work and post every
// event back: churned from the main thread while a stream of messages arrives, and dropped with
// messages still on their way, nothing may race (the TSan run) and nothing may call back late.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/main_loop.h"
#include "platform/mqtt/mqtt_session.h"
#include "tests/support/mosquitto_broker.h"

namespace {

using platform::MainLoop;
using platform::MqttSession;
using platform::MqttSettings;
using sdk_testing::MosquittoBroker;

TEST(MqttSessionConcurrency, ChurnWhileMessagesStreamThenDropMidStream) {
  if (!MosquittoBroker::available()) GTEST_SKIP() << "mosquitto is not installed";
  auto& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Real);
  MosquittoBroker broker;
  std::string why;
  ASSERT_TRUE(broker.start(&why)) << why;
  MqttSettings settings{broker.host(), broker.port(), broker.userName(), broker.password(), "churn", 30};

  auto session = std::make_unique<MqttSession>();
  int received = 0;
  bool alive = true;
  session->setMessageHandler([&](const platform::Bytes&, const std::string&, bool) {
    EXPECT_TRUE(alive);
    ++received;
  });
  session->setSubscriptions({{"burst", 0}});
  session->connect(settings);
  ASSERT_TRUE(loop.runUntil([&] { return session->isConnected(); }, 10));

  std::atomic<bool> published{false};
  std::thread publisher([&] {
    broker.publish("burst", "payload", 0, false, 2000);
    published = true;
  });
  for (int i = 0; i < 40; ++i) {
    switch (i % 4) {
      case 0:
        session->setSubscriptions({{"burst", 0}, {"other/" + std::to_string(i), 1}});
        break;
      case 1:
        session->setSubscriptions({{"burst", 1}});
        break;
      case 2: {
        auto s = settings;
        s.clientId = "churn-" + std::to_string(i);
        session->updateSettings(s);
        break;
      }
      case 3:
        session->connect(settings);
        break;
    }
    loop.runFor(0.01);
  }
  ASSERT_TRUE(loop.runUntil([&] { return session->isConnected(); }, 10));
  // Dropped while the stream may still run: no handler may run afterwards.
  session.reset();
  alive = false;
  loop.runFor(0.2);
  publisher.join();
  EXPECT_TRUE(published);
  loop.runFor(0.1);
  SUCCEED() << received << " messages received during the churn";
}

}  // namespace
