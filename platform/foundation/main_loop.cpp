// The main run loop, its two clocks, and serial queues.
//
// One mutex guards the task queue, the timer set, the in-flight count and the wake flag. Tasks
// and timer callbacks always run with the mutex released, so they may post, schedule, cancel
// and even spin the loop again (the presenter runs runFor from inside a task).
#include "platform/foundation/main_loop.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();
// The shortest repeat interval: a zero interval would spin virtual time in place.
constexpr double kMinInterval = 1e-3;
// How long the manual clock waits for in-flight work between looks at the queue (real time).
constexpr double kInFlightPoll = 0.05;
// Loop time runUntilIdle may cover when it jumps through timers (guards endless retry chains).
constexpr double kIdleHorizon = 3600;
// Real seconds after which a stuck in-flight wait is reported (once per wait).
constexpr double kInFlightWarnAfter = 30;

void reportException(const char* where, const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "platform: a %s threw: %s\n", where, ex.what());
  } catch (...) {
    std::fprintf(stderr, "platform: a %s threw a non-standard exception\n", where);
  }
}

template <class F>
void runGuarded(const char* where, F&& f) {
  try {
    f();
  } catch (...) {
    reportException(where, std::current_exception());
  }
}

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double systemSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Timers

struct TimerHandle::State {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> fired{false};  // one-shot timers only
  double interval = 0;             // > 0 for repeating timers
  Task task;                       // touched on the main thread only once scheduled
};

void TimerHandle::cancel() {
  if (state_) state_->cancelled.store(true);
}

bool TimerHandle::isValid() const {
  return state_ && !state_->cancelled.load() && !state_->fired.load();
}

namespace {

struct TimerEntry {
  double due;
  std::uint64_t seq;
  std::shared_ptr<TimerHandle::State> state;
  bool operator<(const TimerEntry& o) const { return due != o.due ? due < o.due : seq < o.seq; }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The loop

struct MainLoop::Impl {
  ClockKind clock;
  double startWall;  // manual clock: wall time at virtual 0
  double startSteady;
  std::atomic<bool> autoAdvance;
  std::atomic<double> virtualNow{0};
  std::thread::id mainThread = std::this_thread::get_id();

  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<Task> tasks;
  std::set<TimerEntry> timers;
  std::uint64_t nextSeq = 0;
  int inFlight = 0;
  bool wakeFlag = false;
  std::atomic<bool> stopped{false};

  WaitHook hook;           // main thread only
  std::mutex wakeFnMutex;  // guards wakeFn, called from any thread
  WakeFunction wakeFn;

  Impl(ClockKind c, bool aa, double startWallTime)
      : clock(c), startWall(startWallTime), startSteady(steadySeconds()), autoAdvance(aa) {}

  double now() const {
    return clock == ClockKind::Manual ? virtualNow.load() : steadySeconds() - startSteady;
  }

  void setVirtualNow(double t) {
    // Nested runs may already have moved time further; time never goes back.
    double cur = virtualNow.load();
    while (t > cur && !virtualNow.compare_exchange_weak(cur, t)) {
    }
  }

  void callWakeFunction() {
    WakeFunction f;
    {
      std::lock_guard<std::mutex> g(wakeFnMutex);
      f = wakeFn;
    }
    if (f) runGuarded("wake function", f);
  }

  void wake() {
    {
      std::lock_guard<std::mutex> g(m);
      wakeFlag = true;
    }
    cv.notify_all();
    callWakeFunction();
  }

  TimerHandle schedule(double delay, double interval, Task task) {
    auto st = std::make_shared<TimerHandle::State>();
    st->interval = interval;
    st->task = std::move(task);
    if (!(delay >= 0)) delay = 0;  // also catches NaN
    {
      std::lock_guard<std::mutex> g(m);
      timers.insert(TimerEntry{now() + delay, nextSeq++, st});
      wakeFlag = true;
    }
    cv.notify_all();
    callWakeFunction();
    return TimerHandle(st);
  }

  // Drops cancelled timers from the front; answers the due time of the first live one.
  // Caller holds m.
  double nextDueLocked() {
    while (!timers.empty() && timers.begin()->state->cancelled.load()) timers.erase(timers.begin());
    return timers.empty() ? kForever : timers.begin()->due;
  }

  // The due time of the earliest live one-shot timer. Caller holds m.
  double firstOneShotDueLocked() const {
    for (const auto& e : timers) {
      if (e.state->interval <= 0 && !e.state->cancelled.load()) return e.due;
    }
    return kForever;
  }

  // One round: the tasks queued when it starts, then the timers due when it starts (a repeat
  // rescheduled in this round waits for the next one). Answers whether anything ran.
  bool runRound(const std::function<bool()>* done) {
    std::deque<Task> batch;
    std::uint64_t seqLimit;
    double t;
    {
      std::lock_guard<std::mutex> g(m);
      batch.swap(tasks);
      seqLimit = nextSeq;
      t = now();
    }
    bool ran = !batch.empty();
    while (!batch.empty()) {
      Task task = std::move(batch.front());
      batch.pop_front();
      if (task) runGuarded("main-loop task", task);
      if (done && (*done)()) {
        // Keep the remainder in front of anything posted meanwhile.
        std::lock_guard<std::mutex> g(m);
        while (!batch.empty()) {
          tasks.push_front(std::move(batch.back()));
          batch.pop_back();
        }
        return true;
      }
    }
    for (;;) {
      std::shared_ptr<TimerHandle::State> st;
      double due = 0;
      {
        std::lock_guard<std::mutex> g(m);
        // The earliest live timer that was due when the round began and is older than it.
        auto it = timers.begin();
        for (; it != timers.end() && it->due <= t; ++it) {
          if (it->seq < seqLimit && !it->state->cancelled.load()) break;
        }
        if (it == timers.end() || it->due > t) break;
        st = it->state;
        due = it->due;
        timers.erase(it);
        if (st->interval > 0) {
          double nextDue = due + st->interval;
          if (clock == ClockKind::Real && nextDue < t) nextDue = t + st->interval;
          timers.insert(TimerEntry{nextDue, nextSeq++, st});
        }
      }
      ran = true;
      if (st->interval > 0) {
        Task& task = st->task;  // repeating: the entry keeps the state alive meanwhile
        if (task) runGuarded("repeating timer", [&] { task(); });
      } else {
        st->fired.store(true);
        Task task = std::move(st->task);
        st->task = nullptr;
        if (task) runGuarded("timer", task);
      }
      if (done && (*done)()) return true;
    }
    return ran;
  }

  // Rounds until nothing is runnable at the current time (or done / stopped).
  void drainReady(const std::function<bool()>* done, bool honourStop, double realDeadline = kForever) {
    for (;;) {
      if (honourStop && stopped.load()) return;
      if (done && (*done)()) return;
      if (!runRound(done)) return;
      if (clock == ClockKind::Real && now() >= realDeadline) return;
    }
  }

  bool hasTasks() const {
    std::lock_guard<std::mutex> g(m);
    return !tasks.empty();
  }

  // Blocks for at most maxWait real seconds, until a post, an in-flight change, wake() or stop.
  void waitForWork(double maxWait) {
    if (maxWait < 0) maxWait = 0;
    {
      std::unique_lock<std::mutex> lk(m);
      if (wakeFlag || !tasks.empty() || stopped.load()) {
        wakeFlag = false;
        return;
      }
      if (!hook) {
        auto pred = [&] { return wakeFlag || !tasks.empty() || stopped.load(); };
        if (maxWait == kForever || maxWait > 1e9) {
          cv.wait(lk, pred);
        } else {
          cv.wait_for(lk, std::chrono::duration<double>(maxWait), pred);
        }
        wakeFlag = false;
        return;
      }
    }
    // The hook waits on its own sources and returns early when the wake function fires.
    WaitHook h = hook;
    runGuarded("wait hook", [&] { h(maxWait == kForever ? 3600.0 : maxWait); });
    std::lock_guard<std::mutex> g(m);
    wakeFlag = false;
  }

  int inFlightNow() const {
    std::lock_guard<std::mutex> g(m);
    return inFlight;
  }

  // The manual clock's driver. Runs runnable work; while idle it waits for in-flight work (when
  // waitInFlight), then jumps to the next timer at or before `deadline` (when jump). Returns
  // when done/stop says so or nothing is left; with blockForPosts it then waits for a post.
  void runManual(const std::function<bool()>* done, double deadline, bool jump, bool oneShotOnly,
                 bool waitInFlight, bool blockForPosts, bool honourStop) {
    double inFlightSince = -1;
    bool warned = false;
    for (;;) {
      drainReady(done, honourStop);
      if (honourStop && stopped.load()) return;
      if (done && (*done)()) return;
      double next;
      int flying;
      {
        std::lock_guard<std::mutex> g(m);
        if (!tasks.empty()) continue;
        next = nextDueLocked();
        // Repeating timers alone never let the loop go idle: only jump while a one-shot waits.
        if (oneShotOnly && firstOneShotDueLocked() > deadline) next = kForever;
        flying = inFlight;
      }
      if (next <= now()) continue;  // became due through a nested run
      if (waitInFlight && flying > 0) {
        double rs = steadySeconds();
        if (inFlightSince < 0) inFlightSince = rs;
        if (!warned && rs - inFlightSince > kInFlightWarnAfter) {
          std::fprintf(stderr, "platform: main loop still waiting for %d in-flight operation(s)\n", flying);
          warned = true;
        }
        waitForWork(kInFlightPoll);
        continue;
      }
      inFlightSince = -1;
      if (jump && next <= deadline) {
        setVirtualNow(next);
        continue;
      }
      if (!blockForPosts) return;
      waitForWork(kForever);
    }
  }

  // The real clock's driver: runs until done/stop or the deadline (loop time) passes, waiting
  // for timers and posts in between.
  void runReal(const std::function<bool()>* done, double deadline, bool honourStop) {
    for (;;) {
      drainReady(done, honourStop, deadline);
      if (honourStop && stopped.load()) return;
      if (done && (*done)()) return;
      double t = now();
      if (t >= deadline) return;
      double next;
      {
        std::lock_guard<std::mutex> g(m);
        if (!tasks.empty()) continue;
        next = nextDueLocked();
      }
      double until = std::min(next, deadline);
      if (until <= t) continue;
      waitForWork(until == kForever ? kForever : until - t);
    }
  }

  void clearPending() {
    std::deque<Task> oldTasks;
    std::set<TimerEntry> oldTimers;
    {
      std::lock_guard<std::mutex> g(m);
      oldTasks.swap(tasks);
      oldTimers.swap(timers);
    }
    for (auto& e : oldTimers) e.state->cancelled.store(true);
    // Destroyed here, outside the lock: captured objects may post on the way out.
  }
};

// ---------------------------------------------------------------------------------------------
// Shared instance. Replaced loops are kept (emptied) for the rest of the process: in-flight
// tokens and late posters on other threads may still hold a pointer to them.

namespace {

std::mutex g_sharedMutex;
std::atomic<MainLoop*> g_shared{nullptr};
std::vector<MainLoop*>* g_retired = nullptr;

}  // namespace

MainLoop& MainLoop::shared() {
  MainLoop* loop = g_shared.load(std::memory_order_acquire);
  if (loop) return *loop;
  std::lock_guard<std::mutex> g(g_sharedMutex);
  loop = g_shared.load(std::memory_order_acquire);
  if (!loop) {
    loop = new MainLoop(ClockKind::Real, false, 0);
    g_shared.store(loop, std::memory_order_release);
  }
  return *loop;
}

MainLoop& MainLoop::resetForTesting(ClockKind clock, bool autoAdvance, double startWallTime) {
  MainLoop* fresh = new MainLoop(clock, autoAdvance, startWallTime);
  MainLoop* old;
  {
    std::lock_guard<std::mutex> g(g_sharedMutex);
    old = g_shared.exchange(fresh, std::memory_order_acq_rel);
    if (old) {
      if (!g_retired) g_retired = new std::vector<MainLoop*>();
      g_retired->push_back(old);
    }
  }
  if (old) old->impl_->clearPending();
  return *fresh;
}

MainLoop::MainLoop(ClockKind clock, bool autoAdvance, double startWallTime)
    : impl_(std::make_unique<Impl>(clock, autoAdvance, startWallTime)) {}

MainLoop::~MainLoop() = default;

double MainLoop::now() const {
  return impl_->now();
}

double MainLoop::wallTime() const {
  if (impl_->clock == ClockKind::Manual) return impl_->startWall + impl_->virtualNow.load();
  return systemSeconds();
}

MainLoop::ClockKind MainLoop::clockKind() const {
  return impl_->clock;
}

void MainLoop::post(Task task) {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->tasks.push_back(std::move(task));
  }
  impl_->cv.notify_all();
  impl_->callWakeFunction();
}

TimerHandle MainLoop::postAfter(double seconds, Task task) {
  return impl_->schedule(seconds, 0, std::move(task));
}

TimerHandle MainLoop::repeating(double interval, Task task) {
  if (!(interval >= kMinInterval)) interval = kMinInterval;
  return impl_->schedule(interval, interval, std::move(task));
}

bool MainLoop::isMainThread() const {
  return std::this_thread::get_id() == impl_->mainThread;
}

void MainLoop::runFor(double seconds) {
  if (impl_->clock == ClockKind::Manual) {
    advance(seconds);
    return;
  }
  impl_->runReal(nullptr, now() + std::max(0.0, seconds), false);
}

void MainLoop::run() {
  if (impl_->clock == ClockKind::Manual) {
    impl_->runManual(nullptr, kForever, impl_->autoAdvance.load(), false, true, true, true);
  } else {
    impl_->runReal(nullptr, kForever, true);
  }
  impl_->stopped.store(false);
}

void MainLoop::stop() {
  impl_->stopped.store(true);
  impl_->wake();
}

bool MainLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
  if (done()) return true;
  double deadline = now() + std::max(0.0, timeoutSeconds);
  if (impl_->clock == ClockKind::Manual) {
    impl_->runManual(&done, deadline, impl_->autoAdvance.load(), false, true, false, false);
  } else {
    impl_->runReal(&done, deadline, false);
  }
  return done();
}

void MainLoop::runUntilIdle() {
  if (impl_->clock == ClockKind::Manual && impl_->autoAdvance.load()) {
    impl_->runManual(nullptr, now() + kIdleHorizon, true, true, true, false, false);
  } else {
    impl_->drainReady(nullptr, false);
  }
}

void MainLoop::advance(double seconds) {
  if (impl_->clock != ClockKind::Manual) {
    runFor(seconds);
    return;
  }
  double target = now() + std::max(0.0, seconds);
  impl_->runManual(nullptr, target, true, false, true, false, false);
  impl_->setVirtualNow(target);
  impl_->drainReady(nullptr, false);
}

void MainLoop::setAutoAdvance(bool on) {
  impl_->autoAdvance.store(on);
  impl_->wake();
}

InFlightToken MainLoop::beginInFlight() {
  std::lock_guard<std::mutex> g(impl_->m);
  ++impl_->inFlight;
  return InFlightToken(this);
}

int MainLoop::inFlightCount() const {
  return impl_->inFlightNow();
}

void MainLoop::endInFlight() {
  {
    std::lock_guard<std::mutex> g(impl_->m);
    --impl_->inFlight;
    impl_->wakeFlag = true;
  }
  impl_->cv.notify_all();
  impl_->callWakeFunction();
}

void MainLoop::setWaitHook(WaitHook hook) {
  impl_->hook = std::move(hook);
}

void MainLoop::wake() {
  impl_->wake();
}

void MainLoop::setWakeFunction(WakeFunction f) {
  std::lock_guard<std::mutex> g(impl_->wakeFnMutex);
  impl_->wakeFn = std::move(f);
}

InFlightToken& InFlightToken::operator=(InFlightToken&& o) noexcept {
  if (this != &o) {
    reset();
    loop_ = o.loop_;
    o.loop_ = nullptr;
  }
  return *this;
}

void InFlightToken::reset() {
  if (loop_) {
    MainLoop* l = loop_;
    loop_ = nullptr;
    l->endInFlight();
  }
}

// ---------------------------------------------------------------------------------------------
// Serial queues

namespace {
thread_local const void* t_currentQueue = nullptr;
thread_local const std::string* t_currentLabel = nullptr;
}  // namespace

struct SerialQueue::Impl {
  std::string label;
  std::mutex m;
  std::condition_variable cv;      // work arrived / stopping
  std::condition_variable doneCv;  // a task finished
  std::deque<std::pair<Task, InFlightToken>> queue;
  std::uint64_t queued = 0;
  std::uint64_t finished = 0;
  bool stopping = false;
  bool selfOwned = false;  // destroyed from its own task: the thread frees the state
  std::thread thread;

  void loop() {
    t_currentQueue = this;
    t_currentLabel = &label;
    std::string shortName = label.substr(0, 15);  // the kernel's limit for thread names
    pthread_setname_np(pthread_self(), shortName.c_str());
    for (;;) {
      std::pair<Task, InFlightToken> item;
      {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) break;  // stopping and drained
        item = std::move(queue.front());
        queue.pop_front();
      }
      if (item.first) runGuarded("serial-queue task", item.first);
      item.first = nullptr;  // captured objects go before the token: the loop may look right away
      item.second.reset();
      {
        std::lock_guard<std::mutex> g(m);
        ++finished;
      }
      doneCv.notify_all();
    }
    t_currentQueue = nullptr;
    t_currentLabel = nullptr;
    bool freeSelf;
    {
      std::lock_guard<std::mutex> g(m);
      freeSelf = selfOwned;
    }
    if (freeSelf) delete this;
  }

  std::uint64_t enqueue(Task task) {
    InFlightToken token;
    MainLoop& mainLoop = MainLoop::shared();
    if (mainLoop.isManual()) token = mainLoop.beginInFlight();
    std::uint64_t ticket;
    {
      std::lock_guard<std::mutex> g(m);
      queue.emplace_back(std::move(task), std::move(token));
      ticket = ++queued;
    }
    cv.notify_one();
    return ticket;
  }

  void waitFor(std::uint64_t ticket) {
    std::unique_lock<std::mutex> lk(m);
    doneCv.wait(lk, [&] { return finished >= ticket; });
  }
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_unique<Impl>()) {
  impl_->label = std::move(label);
  impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

SerialQueue::~SerialQueue() {
  bool self = impl_->thread.get_id() == std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->stopping = true;
    impl_->selfOwned = self;
  }
  impl_->cv.notify_all();
  if (self) {
    // Destroyed by one of its own tasks: the thread finishes the queue, exits by itself and
    // frees the state it still uses.
    impl_->thread.detach();
    (void)impl_.release();
    return;
  }
  impl_->thread.join();
}

const std::string& SerialQueue::label() const {
  return impl_->label;
}

void SerialQueue::async(Task task) {
  impl_->enqueue(std::move(task));
}

void SerialQueue::sync(Task task) {
  if (isCurrent()) {  // would wait for itself forever; run in place instead
    if (task) runGuarded("serial-queue task", task);
    return;
  }
  impl_->waitFor(impl_->enqueue(std::move(task)));
}

void SerialQueue::drain() {
  if (isCurrent()) return;
  std::uint64_t ticket;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    ticket = impl_->queued;
  }
  impl_->waitFor(ticket);
}

bool SerialQueue::isCurrent() const {
  return t_currentQueue == impl_.get();
}

std::string SerialQueue::currentLabel() {
  return t_currentLabel ? *t_currentLabel : std::string();
}

}  // namespace platform
