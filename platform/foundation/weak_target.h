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

}  // namespace weak_target_detail

template <class T, class F>
auto weakTarget(const std::shared_ptr<T>& target, F f) {
  return [weak = std::weak_ptr<T>(target), f = std::move(f)](auto&&... args) mutable {
    using R = std::decay_t<decltype(weak_target_detail::invokeOn(f, std::declval<T&>(),
                                                                 std::forward<decltype(args)>(args)...))>;
    if (auto t = weak.lock())
      return R(weak_target_detail::invokeOn(f, *t, std::forward<decltype(args)>(args)...));
    if constexpr (!std::is_void_v<R>) return R{};
  };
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
