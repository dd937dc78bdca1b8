/*
 * Keeps a mutex-guarded list of observers and delivers each post to those that match. A post
 * copies its targets under the lock and calls them after releasing it, so a callback may register,
 * remove or post without deadlocking. Two atomic flags on the observer carry a removal, or a
 * one-shot claim, to posts that already hold such a copy. Tokens and queued tasks refer to the
 * state weakly, so neither keeps it alive once the center is gone.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/foundation/main_loop.h"

namespace platform {

namespace {

// Shared between the list and the posts in flight. Apart from the two flags its fields stay fixed
// once it is registered, so a post reads them without the lock.
struct Observer {
  std::uint64_t id;
  std::string name;  // empty: every name
  bool oneShot;
  NotificationCenter::Delivery delivery;
  NotificationCenter::Callback callback;
  std::atomic<bool> removed{false};  // by its token, removeObserver or reset
  std::atomic<bool> fired{false};    // one-shot observers: taken by a post
};

// Catches whatever the callback throws, so one failing observer neither stops the remaining
// targets of a post nor unwinds into the main loop.
void call(const Observer& o, const Notification& note) {
  if (!o.callback) return;
  try {
    o.callback(note);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "platform: observer of %s threw: %s\n", note.name.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "platform: observer of %s threw\n", note.name.c_str());
  }
}

}  // namespace

struct NotificationCenter::State {
  mutable std::mutex m;
  std::vector<std::shared_ptr<Observer>> observers;  // registration order
  // Starts at 1, so the 0 held by an empty or detached token matches no observer.
  std::uint64_t nextId = 1;

  // Returns false when the id is unknown or already removed, which makes a repeated removal
  // harmless. The flag is set as well as the entry erased, because a post may have copied the
  // pointer before.
  bool remove(std::uint64_t id) {
    std::shared_ptr<Observer> gone;  // released outside the lock: its callback may own things
    {
      std::lock_guard<std::mutex> g(m);
      auto it = std::find_if(observers.begin(), observers.end(), [&](const auto& o) { return o->id == id; });
      if (it == observers.end()) return false;
      (*it)->removed.store(true);
      gone = std::move(*it);
      observers.erase(it);
    }
    return true;
  }

  bool contains(std::uint64_t id) const {
    std::lock_guard<std::mutex> g(m);
    return std::any_of(observers.begin(), observers.end(), [&](const auto& o) { return o->id == id; });
  }
};

NotificationCenter::ObserverToken::ObserverToken(ObserverToken&& o) noexcept
    : state_(std::move(o.state_)), id_(o.id_) {
  o.id_ = 0;
}

NotificationCenter::ObserverToken& NotificationCenter::ObserverToken::operator=(ObserverToken&& o) noexcept {
  if (this != &o) {
    // The observer held so far is removed first; overwriting the fields alone would leave it
    // registered with no token.
    reset();
    state_ = std::move(o.state_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void NotificationCenter::ObserverToken::reset() {
  // The weak pointer fails to lock once the center is destroyed, and then there is nothing to
  // remove.
  if (auto s = state_.lock()) s->remove(id_);
  detach();
}

void NotificationCenter::ObserverToken::detach() {
  state_.reset();
  id_ = 0;
}

bool NotificationCenter::ObserverToken::isActive() const {
  auto s = state_.lock();
  return s && s->contains(id_);
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter* center = new NotificationCenter();  // outlives static teardown
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::add(std::string name, Callback callback, bool oneShot,
                                                          Delivery delivery) {
  auto o = std::make_shared<Observer>();
  o->name = std::move(name);
  o->oneShot = oneShot;
  o->delivery = delivery;
  o->callback = std::move(callback);
  // The id is taken and the entry appended under one lock, so list order is also id order.
  std::lock_guard<std::mutex> g(state_->m);
  o->id = state_->nextId++;
  state_->observers.push_back(o);
  return ObserverToken(state_, o->id);
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(std::string name, Callback callback,
                                                                  Delivery delivery) {
  return add(std::move(name), std::move(callback), false, delivery);
}

NotificationCenter::ObserverToken NotificationCenter::addOneShotObserver(std::string name, Callback callback,
                                                                         Delivery delivery) {
  return add(std::move(name), std::move(callback), true, delivery);
}

void NotificationCenter::removeObserver(std::uint64_t id) {
  state_->remove(id);
}

void NotificationCenter::post(const std::string& name, const Value& payload) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard<std::mutex> g(state_->m);
    for (const auto& o : state_->observers) {
      if (o->name.empty() || o->name == name) targets.push_back(o);
    }
  }
  Notification note{name, payload};
  bool onMain = false, mainKnown = false;
  for (const auto& o : targets) {
    // Checked again per observer: an earlier one may have removed it meanwhile.
    if (o->removed.load()) continue;
    // The exchange lets just one of several concurrent posts take a one-shot observer; the others
    // see true and skip it.
    if (o->oneShot && o->fired.exchange(true)) continue;
    if (o->delivery == Delivery::MainLoop) {
      // The thread is looked up at most once per post, and only if some target wants main-loop
      // delivery.
      if (!mainKnown) {
        onMain = MainLoop::shared().isMainThread();
        mainKnown = true;
      }
      if (!onMain) {
        // Removal on the main thread before the task runs cancels it; a one-shot observer stays
        // registered (and removable) until then.
        std::weak_ptr<State> weakState = state_;
        // The task captures its own copies of the observer pointer and the notification, since it
        // can run after post() has returned.
        MainLoop::shared().post([o, note, weakState] {
          if (!o->removed.load()) call(*o, note);
          if (o->oneShot)
            if (auto s = weakState.lock()) s->remove(o->id);
        });
        continue;
      }
    }
    // Removal comes before the call, so a post made inside the callback no longer finds this
    // observer and its token already reads as inactive.
    if (o->oneShot) state_->remove(o->id);
    call(*o, note);
  }
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard<std::mutex> g(state_->m);
  return state_->observers.size();
}

void NotificationCenter::resetForTesting() {
  auto& state = *shared().state_;
  // Receives the whole list, so the callbacks are destroyed after the lock is released; the flags
  // set below stop deliveries still queued.
  std::vector<std::shared_ptr<Observer>> gone;
  {
    std::lock_guard<std::mutex> g(state.m);
    gone.swap(state.observers);
  }
  for (auto& o : gone) o->removed.store(true);
}

}  // namespace platform
