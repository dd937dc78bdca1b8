// Callbacks that may outlive what they call.
//
// weakBind(target, f) is a callable that holds `target` weakly: called while the target lives it
// runs f with the target first (a member function, or any callable taking the target by
// reference), then the call's own arguments; once the target is gone it does nothing and answers
// a default value. It replaces the hand-written
//
//   [weak = weak_from_this()](const Error& e) { if (auto self = weak.lock()) self->failed(e); }
//
// with `weakBind(this, &PayManager::failed)`. The target is locked for the whole call, so it
// cannot go away half-way.
//
// callDelegate(delegate, &Delegate::member, args...) calls an optional std::function member of
// a weakly held delegate: nothing happens when the delegate is gone or leaves the member empty.
// It answers whether the member was called.
//
// Both are plain functions of the calling thread; they add no synchronisation.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

template <class T, class F>
auto weakBind(std::weak_ptr<T> target, F f) {
  return [target = std::move(target), f = std::move(f)](auto&&... args) {
    using Result = decltype(std::invoke(f, std::declval<T&>(), std::forward<decltype(args)>(args)...));
    if (auto self = target.lock()) return std::invoke(f, *self, std::forward<decltype(args)>(args)...);
    if constexpr (!std::is_void_v<Result>) return Result{};
  };
}

template <class T, class F>
auto weakBind(const std::shared_ptr<T>& target, F f) {
  return weakBind(std::weak_ptr<T>(target), std::move(f));
}

// For an object owned by a shared_ptr that derives from std::enable_shared_from_this.
template <class T, class F>
auto weakBind(T* target, F f) {
  auto weak = target->weak_from_this();
  if constexpr (std::is_same_v<typename decltype(weak)::element_type, T>) {
    return weakBind(std::move(weak), std::move(f));
  } else {
    return weakBind(std::weak_ptr<T>(std::static_pointer_cast<T>(weak.lock())), std::move(f));
  }
}

template <class D, class R, class... Params, class... Args>
bool callDelegate(const std::weak_ptr<D>& delegate, std::function<R(Params...)> D::*member, Args&&... args) {
  auto locked = delegate.lock();
  if (!locked || !((*locked).*member)) return false;
  ((*locked).*member)(std::forward<Args>(args)...);
  return true;
}

template <class D, class R, class... Params, class... Args>
bool callDelegate(const std::shared_ptr<D>& delegate, std::function<R(Params...)> D::*member,
                  Args&&... args) {
  if (!delegate || !((*delegate).*member)) return false;
  ((*delegate).*member)(std::forward<Args>(args)...);
  return true;
}

}  // namespace platform
