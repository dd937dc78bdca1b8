/*
 * Turns an agent's answers into ChannelEvent values and passes them to the game's one receiver.
 * The three helpers all go through send, which delivers directly on the main thread and posts a
 * copy of the event to the main loop from another one. The receiver sits behind a mutex and is
 * looked up at delivery, so a posted event reaches whichever receiver is set by then.
 */
#include "channel/channel_agent_event.h"

#include <memory>
#include <mutex>

#include "platform/foundation/main_loop.h"

namespace channel {

namespace {
std::mutex& receiverMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<ChannelAgentEvent::Receiver>& receiverSlot() {
  static std::shared_ptr<ChannelAgentEvent::Receiver> r;
  return r;
}

void deliver(const ChannelEvent& event) {
  // Only the pointer is copied under the lock. The call runs outside it, so a receiver may call
  // setReceiver without deadlock, and it stays alive until it returns.
  std::shared_ptr<ChannelAgentEvent::Receiver> receiver;
  {
    std::lock_guard lock(receiverMutex());
    receiver = receiverSlot();
  }
  if (receiver && *receiver) (*receiver)(event);
}
}  // namespace

const char* eventKindName(ChannelEvent::Kind kind) {
  switch (kind) {
    case ChannelEvent::Kind::Initialized:
      return "initialized";
    case ChannelEvent::Kind::Login:
      return "login";
    case ChannelEvent::Kind::Logout:
      return "logout";
  }
  return "unknown";
}

void ChannelAgentEvent::initialized(bool success) {
  send({ChannelEvent::Kind::Initialized, success, {}});
}

void ChannelAgentEvent::login(const std::string& json) {
  send({ChannelEvent::Kind::Login, true, json});
}

void ChannelAgentEvent::logout(const std::string& text) {
  send({ChannelEvent::Kind::Logout, true, text});
}

void ChannelAgentEvent::setReceiver(Receiver receiver) {
  auto slot = receiver ? std::make_shared<Receiver>(std::move(receiver)) : nullptr;
  std::lock_guard lock(receiverMutex());
  receiverSlot() = std::move(slot);
}

void ChannelAgentEvent::send(const ChannelEvent& event) {
  // The game lives on the main thread; an agent that answers from elsewhere is carried over.
  auto& loop = platform::MainLoop::shared();
  if (loop.isMainThread())
    deliver(event);
  else
    loop.post([event] { deliver(event); });
}

}  // namespace channel
