// Calling an optional callback of a weakly held delegate.
//
// callDelegate(delegate, &Delegate::member, args...) calls an optional std::function member of
// a delegate held weakly (or a shared pointer that may be empty): nothing happens when the
// delegate is gone or leaves the member empty. It answers whether the member was called. It
// replaces the hand-written
//
//   auto d = delegate_.lock();
//   if (d && d->onPayFinished) d->onPayFinished(true);
//
// A plain function of the calling thread; it adds no synchronisation. For callbacks that hold
// their target weakly, see weak_target.h.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace platform {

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
