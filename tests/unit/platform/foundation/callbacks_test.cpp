/*
 * Checks callbacks whose receiver may be gone by the time they run. weakTarget wraps a method or a
 * lambda into a plain function that does not keep its target alive; callDelegate looks up one
 * function member of a delegate and reports whether it ran. Both tests call first with a living
 * object, then reset the only owning pointer and call again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/delegate_call.h"
#include "platform/foundation/weak_target.h"

namespace platform {
namespace {

struct Target : std::enable_shared_from_this<Target> {
  int calls = 0;
  std::string last;
  void take(const std::string& s) {
    ++calls;
    last = s;
  }
  int twice(int n) { return 2 * n; }
};

TEST(CallbacksTest, AWeakTargetIsCalledWhileItLivesAndNothingAfter) {
  auto target = std::make_shared<Target>();
  // A raw pointer is enough here because Target derives from enable_shared_from_this; the lambda
  // form below gets the shared pointer.
  std::function<void(const std::string&)> byMember = weakTarget(target.get(), &Target::take);
  std::function<void(const std::string&)> byLambda =
      weakTarget(target, [](Target& self, const std::string& s) { self.take(s + "!"); });
  byMember("a");
  byLambda("b");
  EXPECT_EQ(target->calls, 2);
  EXPECT_EQ(target->last, "b!");

  std::function<int(int)> doubled = weakTarget(target, &Target::twice);
  EXPECT_EQ(doubled(21), 42);
  target.reset();
  byMember("c");  // gone: nothing runs, nothing crashes
  byLambda("d");
  EXPECT_EQ(doubled(21), 0);  // and a value-returning call answers the default
}

struct Delegate {
  std::function<void(int)> onValue;
  std::function<void()> onNothing;
};

TEST(CallbacksTest, CallDelegateSkipsAGoneDelegateAndAnEmptyMember) {
  auto delegate = std::make_shared<Delegate>();
  int seen = 0;
  delegate->onValue = [&](int v) { seen = v; };
  std::weak_ptr<Delegate> weak = delegate;
  EXPECT_TRUE(callDelegate(weak, &Delegate::onValue, 7));
  EXPECT_EQ(seen, 7);
  // An unset member gives false, where calling the empty std::function directly would throw.
  EXPECT_FALSE(callDelegate(weak, &Delegate::onNothing));
  delegate.reset();
  EXPECT_FALSE(callDelegate(weak, &Delegate::onValue, 8));
  EXPECT_EQ(seen, 7);
  EXPECT_FALSE(callDelegate(std::shared_ptr<Delegate>(), &Delegate::onValue, 9));
}

}  // namespace
}  // namespace platform
