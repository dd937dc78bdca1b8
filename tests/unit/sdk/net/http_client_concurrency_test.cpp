// Many sends from several threads at once: every one is answered exactly once, on the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "sdk/net/http_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/testing.h"

namespace {

using platform::MainLoop;

TEST(HttpClientConcurrency, ManySendsFromManyThreadsCompleteOnceEach) {
  MainLoop& loop = MainLoop::resetForTesting(MainLoop::ClockKind::Manual, true);
  sdk_testing::HttpsTestServer server;
  std::atomic<int> served{0};
  server.http().Get(R"(/item/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    ++served;
    if (std::stoi(req.matches[1]) % 5 == 0) {
      res.status = 500;  // a share of them fail, without retries
      return;
    }
    res.set_content(R"({"id":)" + std::string(req.matches[1]) + "}", "application/json");
  });
  ASSERT_TRUE(server.start());
  platform::DeviceProfile profile;
  profile.networkState = "wifi";
  server.applyTo(profile);
  sdk_testing::freshEnvironment(profile);

  constexpr int kThreads = 6, kPerThread = 20, kTotal = kThreads * kPerThread;
  std::vector<int> answers(kTotal, 0);  // touched on the main thread only
  int offMain = 0, wrongAnswer = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        int id = t * kPerThread + i;
        platform::HttpRequest r;
        r.url = "https://sdk.sandbox.test/item/" + std::to_string(id);
        sdk::HttpClient::shared().send(
            r, nullptr,
            [&, id](const platform::Dict& d) {
              if (!MainLoop::shared().isMainThread()) ++offMain;
              if (d["id"].intOr(-1) != id || id % 5 == 0) ++wrongAnswer;
              ++answers[id];
            },
            [&, id](const platform::Error& e) {
              if (!MainLoop::shared().isMainThread()) ++offMain;
              if (e.code != 500 || id % 5 != 0) {
                ++wrongAnswer;
                ADD_FAILURE() << id << ": " << e.description();
              }
              ++answers[id];
            },
            0);
      }
    });
  }
  for (auto& th : threads) th.join();
  int answered = 0;
  loop.runUntil(
      [&] {
        answered = 0;
        for (int a : answers) answered += a;
        return answered >= kTotal;
      },
      600);
  loop.runUntilIdle();
  EXPECT_EQ(served.load(), kTotal);
  EXPECT_EQ(offMain, 0);
  EXPECT_EQ(wrongAnswer, 0);
  for (int id = 0; id < kTotal; ++id) EXPECT_EQ(answers[id], 1) << id;
  sdk::HttpClient::resetForTesting();
}

}  // namespace
