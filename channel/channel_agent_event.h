// VelmoraIOS: the channel events an agent sends to the game — initialised, login (a JSON text
// with the account) and logout. The game listens through one receiver.
#pragma once

#include <functional>
#include <string>

namespace channel {

struct ChannelEvent {
  enum class Kind { Initialized, Login, Logout };
  Kind kind = Kind::Initialized;
  bool success = false;  // initialized
  std::string data;      // login: the JSON text; logout: the text given
};

// "initialized", "login", "logout".
const char* eventKindName(ChannelEvent::Kind kind);

class ChannelAgentEvent {
 public:
  static void initialized(bool success);
  static void login(const std::string& json);
  static void logout(const std::string& text);

  // The game's receiver (one; a new one replaces it; empty: events are dropped). Events sent on
  // the main thread reach it at once; from another thread they are posted to the main loop.
  using Receiver = std::function<void(const ChannelEvent&)>;
  static void setReceiver(Receiver receiver);

  static void send(const ChannelEvent& event);
};

}  // namespace channel
