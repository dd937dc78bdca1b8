// Callbacks that hold their target weakly. Button actions, gesture callbacks, timers and
// observers made with them keep nothing alive — a page that is closed is freed even while its
// buttons, timers and observers are still registered — and a callback that fires after its
// target has gone does nothing.
//
//   button->addAction(ControlEvent::TouchUpInside, weakTarget(this, &LoginPage::submit));
//   timer = MainLoop::shared().postAfter(1, weakTarget(this, &CountdownButton::tick));
//   token = center.addObserver(name, weakTarget(this, &Page::keyboardWillShow),
//                              NotificationCenter::Delivery::MainLoop);
//   pan->addAction(weakTarget(ball, [](FloatingBall& b, GestureRecognizer& g) { b.drag(g); }));
//
// The target is a shared_ptr, a weak_ptr, or `this` of an object a shared_ptr owns.
// `f` is a member function or any callable taking the target (by reference) first. It is given
// the callback's own arguments when it accepts them, and none otherwise (a member function
// without parameters serves as a button action). A callback whose target is gone returns a
// value-initialised result (false for a bool answer).
#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

namespace weak_target_detail {

template <class T, class F, class... A>
decltype(auto) invokeOn(F& f, T& target, A&&... args) {
  if constexpr (std::is_invocable_v<F&, T&, A&&...>) {
    return std::invoke(f, target, std::forward<A>(args)...);
  } else {
    static_assert(std::is_invocable_v<F&, T&>,
                  "weakTarget: the callable takes neither (target, arguments...) nor (target)");
    return std::invoke(f, target);
  }
}

// The callback itself. Callable through a const reference too (it is often captured by value
// in another lambda), while `f` may keep state of its own (a mutable lambda).
template <class T, class F>
class WeakCall {
 public:
  WeakCall(std::weak_ptr<T> target, F f) : target_(std::move(target)), f_(std::move(f)) {}

  template <class... A>
  auto operator()(A&&... args) const {
    using R = std::decay_t<decltype(invokeOn(f_, std::declval<T&>(), std::forward<A>(args)...))>;
    if (auto t = target_.lock()) return R(invokeOn(f_, *t, std::forward<A>(args)...));
    if constexpr (!std::is_void_v<R>) return R{};
  }

 private:
  std::weak_ptr<T> target_;
  mutable F f_;
};

}  // namespace weak_target_detail

template <class T, class F>
auto weakTarget(std::weak_ptr<T> target, F f) {
  return weak_target_detail::WeakCall<T, F>(std::move(target), std::move(f));
}

template <class T, class F>
auto weakTarget(const std::shared_ptr<T>& target, F f) {
  return weakTarget(std::weak_ptr<T>(target), std::move(f));
}

// For `this` inside a member of a class owned by a shared_ptr (enable_shared_from_this
// somewhere in its bases). Not in a constructor: the object is not owned yet, and the callback
// would never run (debug builds stop there).
template <class T, class F>
auto weakTarget(T* target, F f) {
  std::shared_ptr<T> owned;
  if (target)
    if (auto base = target->weak_from_this().lock()) owned = std::shared_ptr<T>(base, target);
  assert(owned && "weakTarget: the target is not owned by a shared_ptr yet");
  return weakTarget(owned, std::move(f));
}

}  // namespace platform
