/*
 * Runs the console log with a sink and without one. With a sink, each call delivers one line
 * without a newline, even when the text is empty or several threads write at once. Without one,
 * lines go to standard output, each ended by a newline.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/console.h"

namespace platform {
namespace {

TEST(ConsoleTest, TheSinkTakesWholeLinesFromEveryThread) {
  std::mutex m;
  std::vector<std::string> lines;
  setConsoleSink([&](const std::string& line) {
    std::lock_guard lock(m);
    lines.push_back(line);
  });
  consoleLog("支付回调");
  consoleLogf("pay:%s %.2f", "{\"ZoneID\":1}", 30.0);
  consoleLogf("%s", "");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) consoleLogf("thread %d line %d", t, i);
    });
  for (auto& t : threads) t.join();
  setConsoleSink(nullptr);
  // Three lines from this thread plus 4 times 100 from the others make 403. The set then shows
  // that those 400 are all different, so none came twice.
  ASSERT_EQ(lines.size(), 403u);
  EXPECT_EQ(lines[0], "支付回调");
  EXPECT_EQ(lines[1], "pay:{\"ZoneID\":1} 30.00");
  EXPECT_EQ(lines[2], "");
  std::set<std::string> unique(lines.begin() + 3, lines.end());
  EXPECT_EQ(unique.size(), 400u);
  EXPECT_TRUE(unique.count("thread 3 line 99"));
}

TEST(ConsoleTest, WithoutASinkLinesGoToStandardOutput) {
  testing::internal::CaptureStdout();
  consoleLog("=====sdk_login:success|data={}");
  consoleLogf("submit:%s", "x");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "=====sdk_login:success|data={}\nsubmit:x\n");
}

}  // namespace
}  // namespace platform
