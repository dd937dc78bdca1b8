// The platform's main run loop, its clocks, and serial queues.
//
// All SDK logic runs on the main thread, inside tasks of the MainLoop. Any thread may post.
// Time comes from a Clock: the real clock for the host and the sandbox, the manual clock for
// tests. With the manual clock time moves only when a test advances it, or, in auto-advance
// mode, jumps to the next timer when nothing is runnable and no I/O is in flight; work that
// happens on other threads (HTTP transfers, serial-queue tasks, broker traffic) registers
// itself as in flight so the loop waits for it instead of jumping past it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

using Task = std::function<void()>;

class MainLoop;

// A scheduled timer. Copies refer to the same timer; cancelling is idempotent and safe from
// any thread. A default-constructed handle refers to nothing.
class TimerHandle {
 public:
  TimerHandle() = default;
  void cancel();
  bool isValid() const;  // scheduled and neither fired (one-shot) nor cancelled
  explicit operator bool() const { return isValid(); }

  struct State;  // implementation detail
  explicit TimerHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}

 private:
  std::shared_ptr<State> state_;
};

// Marks one piece of work on another thread as in flight until the token is released
// (destroyed or reset). Move-only.
class InFlightToken {
 public:
  InFlightToken() = default;
  InFlightToken(InFlightToken&& o) noexcept : loop_(o.loop_) { o.loop_ = nullptr; }
  InFlightToken& operator=(InFlightToken&& o) noexcept;
  InFlightToken(const InFlightToken&) = delete;
  InFlightToken& operator=(const InFlightToken&) = delete;
  ~InFlightToken() { reset(); }
  void reset();
  explicit operator bool() const { return loop_ != nullptr; }

 private:
  friend class MainLoop;
  explicit InFlightToken(MainLoop* loop) : loop_(loop) {}
  MainLoop* loop_ = nullptr;
};

class MainLoop {
 public:
  enum class ClockKind { Real, Manual };

  // The process's main loop. The thread that first calls shared() (or the last reset) is the
  // main thread.
  static MainLoop& shared();
  // Tests only, by convention (and the programs that run like a test: the benchmarks, and
  // ui-gallery, which renders on the manual clock): replaces the shared loop with a fresh one on
  // the calling thread. Pending tasks and timers of the old loop are dropped. Manual clocks start
  // at `startWallTime` (seconds since 1970; default 2026-01-01 00:00:00 UTC) so dates are
  // reproducible.
  static MainLoop& resetForTesting(ClockKind clock, bool autoAdvance = true,
                                   double startWallTime = 1767225600.0);

  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // ---- time ----
  // Monotonic seconds since the loop was made (virtual with the manual clock).
  double now() const;
  // Wall-clock seconds since 1970 (virtual with the manual clock: start time + now()).
  double wallTime() const;
  ClockKind clockKind() const;
  bool isManual() const { return clockKind() == ClockKind::Manual; }

  // ---- scheduling (any thread) ----
  void post(Task task);
  TimerHandle postAfter(double seconds, Task task);
  // Fires every `interval` seconds until cancelled; the first time `interval` from now.
  TimerHandle repeating(double interval, Task task);
  bool isMainThread() const;

  // ---- running (main thread) ----
  // Runs tasks and timers for `seconds` of the loop's time (real waiting with the real clock;
  // with the manual clock, time advances through the timers that fall inside the span).
  void runFor(double seconds);
  // Runs until stop() is called (from a task or another thread). A stop() that comes while no
  // run() is going makes the next run() return at once. With the manual clock and auto-advance
  // it jumps through every timer (repeating ones too) and then waits for posts.
  void run();
  void stop();
  // Runs tasks until `done` answers true or `timeoutSeconds` of loop time pass; answers done().
  // With the manual clock and auto-advance, time jumps to the next timer while idle.
  bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 3600);
  // Runs every task that is runnable now (including tasks they post) without moving time.
  // With auto-advance, also waits for in-flight work and jumps to timers until nothing is left.
  // Repeating timers alone do not keep it going (they fire on the way to one-shot timers), and
  // it covers at most an hour of loop time, so an endless retry chain ends too.
  void runUntilIdle();

  // ---- manual clock (tests) ----
  // Moves virtual time forward by `seconds`, firing due timers in time order (each at its own
  // virtual time) and running the tasks they post. Before moving time past a point it waits for
  // in-flight work, so a reply that arrives in real time lands at the virtual time it was due.
  // Within one instant, tasks already queued run before timers that are due.
  void advance(double seconds);
  void setAutoAdvance(bool on);
  // Registers work on another thread as in flight (no-op bookkeeping with the real clock).
  // Hold a token only for a bounded piece of work (one transfer, one queued task), never for a
  // connection's lifetime: the manual clock does not move while any token is held.
  InFlightToken beginInFlight();
  int inFlightCount() const;

  // ---- integration with other event sources ----
  // A hook run by the loop each time it would block waiting: it may wait on its own sources for
  // at most `maxWaitSeconds` (or less) and dispatch them; it must return early when wake() is
  // called. Used to drive GLib's main context when a web view exists. Only one hook.
  using WaitHook = std::function<void(double maxWaitSeconds)>;
  void setWaitHook(WaitHook hook);
  // Interrupts a blocking wait (also the wait hook's, through its wake function).
  void wake();
  using WakeFunction = std::function<void()>;
  void setWakeFunction(WakeFunction f);  // called by wake() while a wait hook is installed

  struct Impl;

 private:
  friend class InFlightToken;
  MainLoop(ClockKind clock, bool autoAdvance, double startWallTime);
  void endInFlight();
  std::unique_ptr<Impl> impl_;
};

// A queue that runs its tasks one at a time, in order, on a thread of its own. Tasks queued
// while the shared loop runs the manual clock count as in flight until they have run.
class SerialQueue {
 public:
  explicit SerialQueue(std::string label);
  ~SerialQueue();  // finishes queued tasks, then joins
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;
  void async(Task task);
  // Runs task on the queue and waits for it. Called from the queue itself, it runs the task in
  // place rather than wait for itself.
  void sync(Task task);
  // Waits until every task queued so far has run (returns at once on the queue itself).
  void drain();
  // True when called from a task of this queue.
  bool isCurrent() const;
  // The label of the serial queue running the calling thread, empty when none.
  static std::string currentLabel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
