// The server's push settings answer: the object at keyPushConfig mapped to the broker settings
// and the topic list, as the channel connects with them. Checks: the subscription map the
// session keeps holds only valid topic filters with a QoS of 0..2, the background map's topics
// are among the full one's, and the settings are read without harm (port, keep-alive, texts).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/mqtt/mqtt_session.h"
#include "sdk/config/sdk_config.h"
#include "sdk/push/push_manager.h"
#include "sdk/resources/record_mapping.h"
#include "tests/fuzz/fuzz_check.h"

using namespace sdk;
using platform::Value;

namespace {

std::unique_ptr<platform::MqttSession> gSession;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Manual, false);
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  // Never connected: the filters and the map are checked by the session without a broker.
  gSession = std::make_unique<platform::MqttSession>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Value answer = Value::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer.isDict()) return 0;
  auto t = SdkConfig::shared().stringTable();
  auto config = mapping::fromDictionary<PushConfig>(answer[str(t->keyPushConfig)]);
  if (!config) return 0;
  platform::MqttSettings settings = PushManager::settingsOf(*config);
  FUZZ_CHECK(settings.keepAlive >= -1 && settings.keepAlive <= 65535);
  auto all = PushManager::subscriptionsOf(*config, false);
  auto background = PushManager::subscriptionsOf(*config, true);
  // A topic listed twice may keep another entry's QoS in the background; it is never new there.
  for (const auto& [topic, qos] : background) FUZZ_CHECK(all.count(topic) == 1);
  for (const auto& [topic, qos] : all) FUZZ_CHECK(qos >= -1 && qos <= 2);
  gSession->setSubscriptions(all);
  for (const auto& [topic, qos] : gSession->subscriptions()) {
    FUZZ_CHECK(qos >= 0 && qos <= 2);
    FUZZ_CHECK(platform::isValidTopicFilter(topic));
    FUZZ_CHECK(all.count(topic) == 1);
  }
  return 0;
}
