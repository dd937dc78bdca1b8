/*
 * Several threads write distinct keys through one UserDefaults object, mixed with reads, full
 * listings and reloads. A second object then reads the same file to prove that nothing was lost on
 * disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/testing.h"

using namespace platform;

namespace {
constexpr int kThreads = 6;
constexpr int kWritesPerThread = 12;

// Thread and index together make the key unique, as in "t2-7", so a missing value can only be a
// lost write.
std::string key(int t, int i) {
  return "t" + std::to_string(t) + "-" + std::to_string(i);
}
}  // namespace

// Every writer reads, changes and rewrites one shared file; none may lose another's change.
TEST(ConcurrentWriters, UserDefaultsKeepEveryValueOfEveryThread) {
  std::string path = files::joinPath(sdk_testing::makeTempDir("defaults-mt"), "prefs.json");
  UserDefaults defaults(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWritesPerThread; ++i) {
        EXPECT_TRUE(defaults.setInteger(key(t, i), i));
        EXPECT_EQ(defaults.integer(key(t, i), -1), i);
        if (i % 5 == 0) defaults.dictionaryRepresentation();
        // Thread 0 does this at i = 0 and i = 10; a value held in memory but not yet in the file
        // could vanish here.
        if (t == 0 && i % 10 == 0) defaults.reload();  // re-reads while others write
      }
    });
  for (auto& th : threads) th.join();

  UserDefaults reread(path);
  // 6 threads × 12 writes = 72 keys.
  EXPECT_EQ(reread.dictionaryRepresentation().size(), std::size_t(kThreads * kWritesPerThread));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kWritesPerThread; ++i) EXPECT_EQ(reread.integer(key(t, i), -1), i) << key(t, i);
}
