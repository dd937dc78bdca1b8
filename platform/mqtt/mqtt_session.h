// The platform's MQTT client: one session to one broker over MQTT 3.1.1 (libmosquitto), kept
// connected by the session itself, its subscriptions restored after every reconnect, and every
// callback delivered on the main loop.
//
// The session behaves like the phone's MQTT session manager: clean session on, no persistence,
// TLS off, no last-will message, user name and password authentication. A lost connection, and a
// first connect that fails, are retried after 1 s, then 2, 4, ... up to `maxReconnectInterval`
// (64 s), the delays counted on the main loop's clock (virtual time in tests); a successful
// connect starts the delays at 1 s again. A broker that refuses the user name or password
// (CONNACK 4 or 5) is not retried: the session stops in the error state and reports it.
//
// The network work runs on one thread of the session's own; everything public is for the main
// thread. While a connect attempt is under way it counts as in-flight work of the main loop,
// so the manual clock waits for the broker's answer instead of jumping past it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

// Where to connect and as whom.
struct MqttSettings {
  std::string host;
  int port = 1883;
  std::string userName;
  std::string password;
  std::string clientId;  // empty: the library makes one up
  int keepAlive = 60;    // seconds; values below 5 are raised to 5

  bool operator==(const MqttSettings&) const = default;
};

// Fixed when the session is made.
struct MqttSessionOptions {
  int maxInflightMessages = 16;                   // the in-flight window of QoS 1 and 2 messages
  std::size_t maxMessageSize = 64 * 1024 * 1024;  // larger payloads are dropped
  double minReconnectInterval = 1;                // at least 0.1 s
  double maxReconnectInterval = 64;
};

// The session's state as the main thread sees it. The numbers are the phone library's
// (connected is 3), so code written against it keeps its tests.
enum class MqttState { Starting = 0, Connecting = 1, Error = 2, Connected = 3, Closing = 4, Closed = 5 };

// topic filter -> QoS (0, 1 or 2)
using MqttSubscriptions = std::map<std::string, int>;

// Errors the session reports, in this domain.
namespace mqtt_error {
inline constexpr const char* kDomain = "MQTTSessionManager";
inline constexpr int kRefusedProtocol = 1;        // CONNACK 1
inline constexpr int kRefusedIdentifier = 2;      // CONNACK 2
inline constexpr int kServerUnavailable = 3;      // CONNACK 3
inline constexpr int kBadUserNameOrPassword = 4;  // CONNACK 4
inline constexpr int kNotAuthorized = 5;          // CONNACK 5
inline constexpr int kConnectionFailed = 100;     // no connection (refused, unreachable, name)
inline constexpr int kConnectionLost = 101;       // an established connection ended
inline constexpr int kInvalidSettings = 102;      // empty host, port outside 1..65535
}  // namespace mqtt_error

class MqttSession {
 public:
  // The payload is the handler's to keep (a large one need not be copied again).
  using MessageHandler = std::function<void(Bytes payload, const std::string& topic, bool retained)>;
  using ReconnectingHandler = std::function<void()>;
  using StateHandler = std::function<void(MqttState)>;

  explicit MqttSession(MqttSessionOptions options = {});
  // Drops the connection (without waiting for the broker) and stops the thread; no callback
  // runs afterwards, not even one posted already.
  ~MqttSession();
  MqttSession(const MqttSession&) = delete;
  MqttSession& operator=(const MqttSession&) = delete;

  // Handlers run on the main loop. Each may call any operation of the session.
  void setMessageHandler(MessageHandler handler);
  // Called each time the session starts a delayed reconnect attempt (after a lost connection
  // or a failed connect).
  void setReconnectingHandler(ReconnectingHandler handler);
  void setStateHandler(StateHandler handler);

  // Connects with `settings` (dropping any connection the session has) and keeps connected
  // until disconnect(). Invalid settings end in the error state at once.
  void connect(const MqttSettings& settings);
  // Replaces the settings. When they differ from the current ones, or the session is neither
  // connected nor connecting, it connects anew with them; otherwise nothing changes.
  void updateSettings(const MqttSettings& settings);
  // Replaces the subscription map. While connected the broker is told the difference (removed
  // filters unsubscribed, new and changed ones subscribed); otherwise the map is kept for the
  // next connect. Entries with an invalid filter or a QoS outside 0..2 are left out.
  void setSubscriptions(const MqttSubscriptions& subscriptions);
  // Ends the connection and all retrying, without a completion. Messages still on their way
  // to the main loop are dropped.
  void disconnect();

  MqttState state() const;
  bool isConnected() const { return state() == MqttState::Connected; }
  const MqttSubscriptions& subscriptions() const;
  const MqttSettings& settings() const;
  // Why the session last failed to connect or lost its connection; cleared by a connect.
  const std::optional<Error>& lastError() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// True when `filter` is a valid MQTT topic filter (non-empty; '#' only last, '+' and '#' only
// as whole levels).
bool isValidTopicFilter(const std::string& filter);

}  // namespace platform
