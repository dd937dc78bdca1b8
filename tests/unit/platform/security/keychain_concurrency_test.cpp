/*
 * Runs several threads against one Keychain object, all writing to the same service, then reads
 * the result through a second object on the same folder. Account names carry the thread and item
 * number, so no two threads touch the same item and any missing one is a lost update.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/security/keychain.h"
#include "tests/support/testing.h"

using namespace platform;

namespace {
constexpr int kThreads = 6;
constexpr int kWritesPerThread = 12;

std::string key(int t, int i) {
  return "t" + std::to_string(t) + "-" + std::to_string(i);
}
}  // namespace

// Every writer reads, changes and rewrites one shared file; none may lose another's change.
TEST(ConcurrentWriters, KeychainKeepsEveryItemOfEveryThread) {
  std::string folder = files::joinPath(sdk_testing::makeTempDir("keychain-mt"), "keychain");
  Keychain keychain(folder);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWritesPerThread; ++i) {
        EXPECT_TRUE(keychain.writeText("shared.service", key(t, i), std::to_string(i)));
        EXPECT_EQ(keychain.readText("shared.service", key(t, i)), std::to_string(i));
        if (i % 5 == 0) keychain.accounts("shared.service");
      }
      // Removals overlap with other threads' writes, so a stale rewrite could bring item 0 back.
      EXPECT_TRUE(keychain.remove("shared.service", key(t, 0)));
    });
  for (auto& th : threads) th.join();

  Keychain reopened(folder);
  // Each thread leaves 11 of its 12 items, so 6 threads leave 66.
  EXPECT_EQ(reopened.accounts("shared.service").size(), std::size_t(kThreads * (kWritesPerThread - 1)));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 1; i < kWritesPerThread; ++i)
      EXPECT_EQ(reopened.readText("shared.service", key(t, i)), std::to_string(i)) << key(t, i);
}
