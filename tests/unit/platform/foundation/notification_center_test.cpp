/*
 * Checks who hears a post, in what order and on which thread, and how an observer's life follows
 * its token. Callbacks append to a shared list of strings, and the tests compare that list with
 * the deliveries they expect. Since the tests use the shared center, it is reset before and after
 * each of them. The main-loop tests also install a manual loop, where a post from a worker waits
 * until runUntilIdle() is called.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"

using namespace platform;

namespace {

// The reference is bound before SetUp() runs, so the tests rely on a reset emptying the same
// center, not replacing it.
struct Notifications : ::testing::Test {
  NotificationCenter& center = NotificationCenter::shared();
  std::vector<std::string> seen;
  void SetUp() override { NotificationCenter::resetForTesting(); }
  void TearDown() override { NotificationCenter::resetForTesting(); }
  NotificationCenter::Callback note(std::string who) {
    return [this, who](const Notification& n) {
      // Records who, name and payload: a post of "n" with payload "1" heard by "once" gives
      // "once:n:1", and a payload that is not text shows as "-".
      seen.push_back(who + ":" + n.name + ":" + n.payload.textOr("-"));
    };
  }
};

}  // namespace

TEST_F(Notifications, DeliversToNameAndAllNameObserversInRegistrationOrder) {
  auto a = center.addObserver(kAppDidBecomeActiveNotification, note("a"));
  auto all = center.addObserver("", note("all"));
  auto b = center.addObserver(kAppDidBecomeActiveNotification, note("b"));
  auto other = center.addObserver(kAppWillTerminateNotification, note("other"));
  center.post(kAppDidBecomeActiveNotification, Value("p"));
  // Nobody registered under this name, yet "all" hears it, which gives the fourth entry below.
  center.post("custom");
  EXPECT_EQ(seen, (std::vector<std::string>{"a:UIApplicationDidBecomeActiveNotification:p",
                                            "all:UIApplicationDidBecomeActiveNotification:p",
                                            "b:UIApplicationDidBecomeActiveNotification:p", "all:custom:-"}));
  EXPECT_EQ(center.observerCount(), 4u);
}

TEST_F(Notifications, TokensRemoveOnDestructionOrResetAndDetachKeeps) {
  {
    auto scoped = center.addObserver("n", note("scoped"));
    EXPECT_TRUE(scoped.isActive());
  }
  auto explicitOne = center.addObserver("n", note("explicit"));
  center.removeObserver(explicitOne);
  EXPECT_FALSE(explicitOne.isActive());
  // Without detach() the temporary token would be destroyed at the end of this statement and take
  // the observer with it.
  center.addObserver("n", note("kept")).detach();
  auto moved = center.addObserver("n", note("moved"));
  // The registration moves along with the token: the observer is called once, and target now
  // controls it.
  NotificationCenter::ObserverToken target = std::move(moved);
  center.post("n");
  EXPECT_EQ(seen, (std::vector<std::string>{"kept:n:-", "moved:n:-"}));
  NotificationCenter::resetForTesting();
  // A reset also deactivates tokens that are still held, so the next post adds nothing to the two
  // entries.
  EXPECT_FALSE(target.isActive());
  center.post("n");
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Notifications, OneShotObserversRunOnceEvenWhenPostedFromTheirCallback) {
  int runs = 0;
  auto once = center.addOneShotObserver("n", [&](const Notification&) {
    ++runs;
    center.post("n");  // re-entrant post must not run it again
  });
  center.post("n");
  center.post("n");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(once.isActive());
  EXPECT_EQ(center.observerCount(), 0u);
}

TEST_F(Notifications, ObserversRemovedDuringDeliveryAreNotCalledAfterwards) {
  // Declared ahead of the first callback, which captures it by reference, and filled in later. Its
  // observer registers after "first", so it is still awaiting its turn when the token is reset in
  // the middle of the post.
  NotificationCenter::ObserverToken second;
  auto first = center.addObserver("n", [&](const Notification&) {
    seen.push_back("first");
    second.reset();
    center.addObserver("n", note("late")).detach();  // joins from the next post on
  });
  second = center.addObserver("n", note("second"));
  // The callback needs a token that exists only after addObserver() returns. The shared pointer is
  // captured first and assigned afterwards, and the callback's own copy keeps the token alive.
  auto self = std::make_shared<NotificationCenter::ObserverToken>();
  *self = center.addObserver("n", [&, self](const Notification&) {
    seen.push_back("self");
    self->reset();
  });
  center.post("n");
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "self"}));
  seen.clear();
  center.post("n");
  // This post makes "first" add another "late" observer, but that one waits for a later post, so a
  // single "late" entry appears.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "late:n:-"}));
}

TEST_F(Notifications, MainLoopObserversRunOnTheMainThreadInPlaceOrFromAQueuedTask) {
  auto& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
  std::vector<std::thread::id> threads;
  auto observer = center.addObserver(
      "n",
      [&](const Notification& n) {
        threads.push_back(std::this_thread::get_id());
        seen.push_back(n.payload.textOr("-"));
      },
      NotificationCenter::Delivery::MainLoop);
  center.post("n", Value("main"));
  EXPECT_EQ(seen, std::vector<std::string>{"main"});  // posted on the main thread: at once

  // Joining first means the post has returned before the checks, so the size of 1 shows that it
  // merely queued the delivery.
  std::thread([&] { center.post("n", Value("worker")); }).join();
  EXPECT_EQ(seen.size(), 1u);  // not on the worker
  loop.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::string>{"main", "worker"}));
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[1], std::this_thread::get_id());

  // Removed on the main thread before the queued task ran: never called.
  std::thread([&] { center.post("n", Value("late")); }).join();
  // Queuing a delivery does not commit to it: the registration must still be there when the task
  // runs.
  observer.reset();
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Notifications, OneShotMainLoopObserversRunOnceAndCanBeCancelledWhileQueued) {
  auto& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
  auto once = center.addOneShotObserver("n", note("once"), NotificationCenter::Delivery::MainLoop);
  // Both posts happen before the loop runs, so the observer is still registered for the second one
  // too; the payload "1" below shows that the first post wins.
  std::thread([&] {
    center.post("n", Value("1"));
    center.post("n", Value("2"));
  }).join();
  EXPECT_TRUE(once.isActive());  // still registered until its delivery has run
  loop.runUntilIdle();
  EXPECT_EQ(seen, std::vector<std::string>{"once:n:1"});
  EXPECT_FALSE(once.isActive());
  EXPECT_EQ(center.observerCount(), 0u);

  auto cancelled = center.addOneShotObserver("n", note("cancelled"), NotificationCenter::Delivery::MainLoop);
  std::thread([&] { center.post("n"); }).join();
  // Resetting the token withdraws the delivery already queued, so seen stays at its one earlier
  // entry.
  cancelled.reset();
  loop.runUntilIdle();
  EXPECT_EQ(seen.size(), 1u);
}
