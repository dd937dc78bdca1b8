// The sandbox's connection threads: made as work comes up to the cap, all work served, and a
// stop that waits for running work only until its deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sandbox/http_guard.h"

namespace sandbox {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ConnectionPool, ServesEveryJobWithAtMostItsThreadsFromSeveralProducers) {
  ConnectionPool pool(4);
  std::unique_ptr<httplib::TaskQueue> queue(pool.queueFactory()());
  std::atomic<int> done{0}, running{0}, most{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        queue->enqueue([&] {
          int now = ++running;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          --running;
          ++done;
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  queue->shutdown();  // no deadline: waits for all
  EXPECT_EQ(done.load(), 200);
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 2) << "jobs ran side by side";
  EXPECT_TRUE(pool.idle());
}

TEST(ConnectionPool, AStopWaitsForABusyJobOnlyUntilItsDeadline) {
  ConnectionPool pool(8);
  std::unique_ptr<httplib::TaskQueue> queue(pool.queueFactory()());
  // A connection whose client never finishes, until the test lets it go.
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto release = std::make_shared<bool>(false);
  std::atomic<bool> started{false};
  queue->enqueue([gate, release, &started] {
    started = true;
    std::unique_lock lk(gate->first);
    gate->second.wait(lk, [&] { return *release; });
  });
  while (!started) std::this_thread::yield();
  pool.setDeadline(Clock::now() + std::chrono::milliseconds(200));
  auto t0 = Clock::now();
  queue->shutdown();
  double waited = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GE(waited, 0.15);
  EXPECT_LT(waited, 2.0);
  EXPECT_FALSE(pool.idle()) << "the busy thread is left running";
  queue.reset();  // the server deletes its queue; the thread keeps the shared state

  {
    std::lock_guard lk(gate->first);
    *release = true;
  }
  gate->second.notify_all();
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!pool.idle() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(pool.idle());
}

}  // namespace
}  // namespace sandbox
