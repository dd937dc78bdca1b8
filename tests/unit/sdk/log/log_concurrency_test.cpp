// Many threads logging at once: every stored line is whole, each thread's lines keep their
// order, and a flush (what the log viewer's refresh does) finds on disk every line logged before
// it began, while the others keep logging.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "sdk/log/log_line_codec.h"
#include "tests/unit/sdk/log/log_test_support.h"

namespace {

using platform::Value;

class LogConcurrencyTest : public sdk_testing::LogFixture {};

TEST_F(LogConcurrencyTest, LinesStayWholeAndOrderedPerThread) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  auto file = std::make_shared<sdk::FileLogDestination>();
  file->setMinLevel(0);
  file->setEncodeLines(true);
  // A second destination on the same file checks that appends from two queues do not mix.
  auto twin = std::make_shared<sdk::FileLogDestination>(file->logDirectory());
  twin->setMinLevel(0);
  twin->setEncodeLines(true);
  ASSERT_TRUE(sdk::Log::addDestination(file));
  ASSERT_TRUE(sdk::Log::addDestination(twin));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      std::string format = "thread %d line %d %@";
      for (int i = 0; i < kLines; ++i)
        sdk::Log::logLine(7, __FILE__, __func__, __LINE__, 0, &format,
                          {Value(t), Value(i), Value(std::string(40 + (i % 50), 'x'))});
    });
  for (auto& th : threads) th.join();
  sdk::Log::flush();

  auto stored = rawLines(file->currentLogFile());
  ASSERT_EQ(stored.size(), 2u * kThreads * kLines);
  std::map<int, int> seen[2];
  for (const auto& s : stored) {
    auto line = sdk::logcodec::decodeLine(s);
    ASSERT_TRUE(line) << "a stored line is whole: " << s;
    auto at = line->find("thread ");
    ASSERT_NE(at, std::string::npos) << *line;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line->c_str() + at, "thread %d line %d", &t, &i), 2) << *line;
    // Each thread's lines appear twice (one per destination), each copy in order.
    int copy = seen[0][t] == i ? 0 : 1;
    ASSERT_EQ(seen[copy][t], i) << "thread " << t << " out of order";
    seen[copy][t] = i + 1;
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[0][t], kLines);
    EXPECT_EQ(seen[1][t], kLines);
  }
}

TEST_F(LogConcurrencyTest, AFlushFindsEveryLineLoggedBeforeItOnDisk) {
  constexpr int kThreads = 4;
  constexpr int kMaxLines = 3000;  // each; the refreshes read the whole file
  auto file = std::make_shared<sdk::FileLogDestination>();
  file->setMinLevel(0);
  file->setEncodeLines(true);
  ASSERT_TRUE(sdk::Log::addDestination(file));

  std::atomic<bool> stop{false};
  std::atomic<int> done[kThreads];
  for (auto& d : done) d = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &stop, &done] {
      std::string format = "thread %d line %d";
      for (int i = 0; !stop && i < kMaxLines; ++i) {
        sdk::Log::logLine(7, __FILE__, __func__, __LINE__, 0, &format, {Value(t), Value(i)});
        done[t].store(i + 1, std::memory_order_release);
      }
    });
  // Each refresh must show, for every thread, at least the lines it had finished logging when the
  // refresh began; and never a line out of order.
  for (int refresh = 0; refresh < 5; ++refresh) {
    int before[kThreads];
    for (int t = 0; t < kThreads; ++t) before[t] = done[t].load(std::memory_order_acquire);
    file->flush();
    int next[kThreads] = {};
    for (const auto& stored : rawLines(file->currentLogFile())) {
      auto line = sdk::logcodec::decodeLine(stored);
      ASSERT_TRUE(line) << "a stored line is whole: " << stored;
      int t = -1, i = -1;
      auto at = line->find("thread ");
      ASSERT_NE(at, std::string::npos) << *line;
      ASSERT_EQ(std::sscanf(line->c_str() + at, "thread %d line %d", &t, &i), 2) << *line;
      ASSERT_EQ(i, next[t]) << "thread " << t << " out of order";
      next[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t)
      EXPECT_GE(next[t], before[t]) << "refresh " << refresh << " thread " << t;
  }
  stop = true;
  for (auto& th : threads) th.join();
}

// Threads take turns, each logging one line on its turn and handing the turn on: a line whose call
// ended before another began comes first in the file, whichever threads logged them. Threads end
// at different times, before the file is read: their lines stay.
TEST_F(LogConcurrencyTest, LinesOfThreadsTakingTurnsKeepTheOrderOfTheTurns) {
  constexpr int kThreads = 4;
  constexpr int kTurns = 2000;
  auto file = std::make_shared<sdk::FileLogDestination>();
  file->setMinLevel(0);
  file->setEncodeLines(true);
  ASSERT_TRUE(sdk::Log::addDestination(file));

  // Thread t takes turns until its last one; the last thread logs the rest alone. Turn k goes to
  // the threads still taking turns in rotation.
  auto lastTurn = [&](int t) { return t + 1 == kThreads ? kTurns : kTurns * (t + 1) / (kThreads + 1); };
  auto owner = [&](int k) {
    std::vector<int> active;
    for (int t = 0; t < kThreads; ++t)
      if (lastTurn(t) > k) active.push_back(t);
    return active[k % active.size()];
  };
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::string format = "turn %d by %d";
      for (;;) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return turn >= lastTurn(t) || owner(turn) == t; });
        if (turn >= lastTurn(t)) return;  // the thread ends; its lines stay
        lock.unlock();
        sdk::Log::logLine(7, __FILE__, __func__, __LINE__, 0, &format, {Value(turn), Value(t)});
        lock.lock();
        ++turn;
        cv.notify_all();
      }
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(turn, kTurns);
  sdk::Log::flush();

  int next = 0;
  for (const auto& stored : rawLines(file->currentLogFile())) {
    auto line = sdk::logcodec::decodeLine(stored);
    ASSERT_TRUE(line) << stored;
    int k = -1, t = -1;
    auto at = line->find("turn ");
    ASSERT_NE(at, std::string::npos) << *line;
    ASSERT_EQ(std::sscanf(line->c_str() + at, "turn %d by %d", &k, &t), 2) << *line;
    ASSERT_EQ(k, next) << "turn " << k << " by thread " << t << " is out of place";
    ++next;
  }
  EXPECT_EQ(next, kTurns);
}

}  // namespace
