// The sandbox under hostile load on loopback: inits go on being served while idle and slow
// clients hold connections, a burst of 2000 concurrent inits is served without a connection
// dropped at the listen queue, and SIGTERM ends the program within 2 s whatever the clients
// do, keeping every write it acknowledged. Each case prints its figures ("load: ...").
#include "tests/support/sandbox_load.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <future>
#include <thread>

#include "tests/support/testing.h"

namespace sandbox_test {
namespace {

using namespace sdk_testing::load;
using platform::Dict;
using platform::Value;

// The latencies are printed, not asserted: they follow the machine (a two-core runner takes a p99
// of 2.6 s for the burst where fifteen cores take 0.8 s). What the tests hold to is behaviour:
// every request answered within its client's time-out, no connection dropped at the listen queue,
// and the stop deadline, which the sanitizers' slower exit path gets twice over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kStopDeadline = 4.0;
#else
constexpr double kStopDeadline = 2.0;
#endif

void print(const char* what, const Latencies& l) {
  std::printf("load: %s: %d answered, %d failed, median %.1f ms, p99 %.1f ms, max %.1f ms%s%s\n", what,
              l.answered(), l.failed, l.median(), l.percentile(99), l.ms.empty() ? 0.0 : l.ms.back(),
              l.firstFailure.empty() ? "" : ", first failure: ", l.firstFailure.c_str());
  std::fflush(stdout);
}

class SandboxLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(sandbox.start(&error)) << error;
    target = InitTarget::of(sandbox);
  }
  sdk_testing::SandboxRunner sandbox;
  InitTarget target;
};

TEST_F(SandboxLoad, InitsAreServedWhileIdleAndSlowClientsHoldConnections) {
  HostileOptions hostile;
  hostile.idle = 100;
  hostile.idleAfterRequest = 100;
  hostile.slowHeaders = 20;
  hostile.byteInterval = std::chrono::milliseconds(5000);
  HostileClients clients(target, hostile);
  bool allHeld = clients.waitHolding(10);
  std::printf("load: hostile clients holding %d of 220 (all set up: %s)\n", clients.holding(),
              allHeld ? "yes" : "no");

  Latencies inits = sequentialInits(target, 40, 5);
  print("inits beside 200 idle and 20 slow-header connections", inits);
  std::printf("load: hostile connections closed by the server meanwhile: %d, holding %d\n",
              clients.closedByServer(), clients.holding());
  EXPECT_EQ(inits.failed, 0) << inits.firstFailure;
  // The attackers were really there while the inits ran.
  EXPECT_TRUE(allHeld);
}

TEST_F(SandboxLoad, TwoThousandConcurrentInitsAreAllServedWithoutListenDrops) {
  ListenCounters before = ListenCounters::read();
  Latencies burst = concurrentInits(target, 2000, 20, 8);
  ListenCounters after = ListenCounters::read();
  long long dropped = after.since(before);
  print("2000 concurrent inits", burst);
  std::printf(
      "load: listen-queue drops during the burst: %lld (overflows %lld -> %lld, drops %lld -> %lld)\n",
      dropped, before.overflows, after.overflows, before.drops, after.drops);
  EXPECT_EQ(burst.failed, 0) << burst.firstFailure;
  if (after.known()) {
    EXPECT_EQ(dropped, 0);
  }
}

TEST_F(SandboxLoad, SigtermEndsWithinTwoSecondsWhateverTheClientsDoAndKeepsWhatItAcknowledged) {
  // A request held by a long delay fault, slow and stalled clients, idle ones, and a burst of
  // inits still arriving when the signal comes.
  ASSERT_TRUE(sandbox.arm(Dict{{"operation", "init"}, {"kind", "delay"}, {"delayMs", 60000}}));
  auto delayed = std::async(std::launch::async, [&] { return sequentialInits(target, 1, 30); });
  HostileOptions hostile;
  hostile.idle = 50;
  hostile.idleAfterRequest = 50;
  hostile.slowHeaders = 20;
  hostile.stalledBodies = 20;
  hostile.byteInterval = std::chrono::milliseconds(200);
  HostileClients clients(target, hostile);
  clients.waitHolding(10);
  auto burst = std::async(std::launch::async, [&] { return concurrentInits(target, 1000, 20, 4); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  int status = 0;
  double seconds = timedStop(sandbox, 30, &status);
  std::printf("load: SIGTERM to exit: %.2f s (wait status %d)\n", seconds, status);
  EXPECT_LE(seconds, kStopDeadline);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  Latencies answered = burst.get();
  delayed.get();
  clients.stop();
  print("inits around the signal", answered);

  // Every init that was answered made a device the next run still has.
  sdk_testing::SandboxOptions again;
  again.dataDir = sandbox.dataDir();
  sdk_testing::SandboxRunner second(again);
  std::string error;
  ASSERT_TRUE(second.start(&error)) << error;
  auto data = second.adminGet("/admin/data");
  ASSERT_TRUE(data);
  long long devices = Value::parseJson(data->body)["counts"]["devices"].intOr(-1);
  std::printf("load: devices after the restart: %lld, inits answered: %d\n", devices, answered.answered());
  EXPECT_GE(devices, answered.answered());
}

}  // namespace
}  // namespace sandbox_test
