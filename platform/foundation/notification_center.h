// In-process notifications: a name (text) and a payload (Value), delivered to the observers of
// that name and to the observers of every name, in the order they registered. An observer is
// called synchronously on the posting thread, or — when it asks for main-loop delivery — on the
// main thread: in place when the post comes from the main thread, otherwise from a task posted
// to MainLoop::shared() (so a post from another thread returns without waiting for it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"

namespace platform {

struct Notification {
  std::string name;
  Value payload;
};

class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;
  struct State;  // implementation detail

  // Keeps an observer registered while it lives (or until reset()/removeObserver). Move-only.
  // detach() keeps the observer for the rest of the process.
  class ObserverToken {
   public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& o) noexcept;
    ObserverToken& operator=(ObserverToken&& o) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken() { reset(); }
    void reset();           // removes the observer
    void detach();          // forgets it without removing it
    bool isActive() const;  // registered and not yet removed (or run, for one-shot observers)
    explicit operator bool() const { return isActive(); }
    std::uint64_t id() const { return id_; }

   private:
    friend class NotificationCenter;
    ObserverToken(std::weak_ptr<State> s, std::uint64_t id) : state_(std::move(s)), id_(id) {}
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
  };

  enum class Delivery {
    PostingThread,  // synchronously, on whatever thread posts
    MainLoop,       // on the main thread (see above)
  };

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& shared();

  // `name` empty: every notification. Any thread may register and remove. A main-loop observer
  // removed on the main thread before its queued delivery runs is not called.
  [[nodiscard]] ObserverToken addObserver(std::string name, Callback callback,
                                          Delivery delivery = Delivery::PostingThread);
  // Runs at most once, then removes itself.
  [[nodiscard]] ObserverToken addOneShotObserver(std::string name, Callback callback,
                                                 Delivery delivery = Delivery::PostingThread);
  void removeObserver(ObserverToken& token) { token.reset(); }
  void removeObserver(std::uint64_t id);

  void post(const std::string& name, const Value& payload = Value());

  std::size_t observerCount() const;
  // Tests only, by convention: drops every observer of the shared centre.
  static void resetForTesting();

 private:
  std::shared_ptr<State> state_;
  ObserverToken add(std::string name, Callback callback, bool oneShot, Delivery delivery);
};

}  // namespace platform
