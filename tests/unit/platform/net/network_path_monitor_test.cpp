/*
 * Checks when and with what path NetworkPathMonitor calls its handler, using device profiles that
 * force the network state. A test installs a profile, starts a monitor and then runs the main
 * loop, since updates arrive only through the loop. The fixture records each path with the loop
 * time of its arrival, which lets the offline test check times as well as order.
 */
#include "platform/net/network_path_monitor.h"

#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace {

using platform::DeviceProfile;
using platform::Environment;
using platform::InterfaceType;
using platform::MainLoop;
using platform::NetworkPath;
using platform::NetworkPathMonitor;

struct Update {
  NetworkPath path;
  double at;
};

class NetworkPathMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { loop_ = &MainLoop::shared(); }

  // Has to run before the monitor starts, as every test here does. offlineUntil is a time on the
  // loop's clock, and 0 leaves no offline span.
  void useProfile(const std::string& state, double offlineUntil = 0) {
    DeviceProfile p;
    p.networkState = state;
    p.offlineUntil = offlineUntil;
    sdk_testing::freshEnvironment(p);
  }

  // The handler captures the fixture and appends to updates_, so a test that watches several
  // monitors in turn must clear the list between them.
  void watch(NetworkPathMonitor& m) {
    m.setUpdateHandler([this](const NetworkPath& p) {
      EXPECT_TRUE(MainLoop::shared().isMainThread());
      updates_.push_back({p, MainLoop::shared().now()});
    });
    m.start();
  }

  sdk_testing::ScopedSdkState state_;
  MainLoop* loop_ = nullptr;
  std::vector<Update> updates_;
};

TEST_F(NetworkPathMonitorTest, ForcedStatesGiveOnePathOnTheMainLoop) {
  struct Case {
    const char* state;
    NetworkPath expected;
  };
  const Case cases[] = {
      {"wifi", {true, {InterfaceType::Wifi}}},
      {"cellular", {true, {InterfaceType::Cellular}}},
      {"wired", {true, {InterfaceType::Wired}}},
      {"none", {false, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    updates_.clear();
    useProfile(c.state);
    NetworkPathMonitor m;
    watch(m);
    // Has to come before the loop runs, because afterwards a posted update and an inline one would
    // look the same.
    EXPECT_TRUE(updates_.empty()) << "the first update is posted, not called inline";
    loop_->runUntilIdle();
    ASSERT_EQ(updates_.size(), 1u);
    EXPECT_EQ(updates_[0].path, c.expected);
    EXPECT_EQ(m.currentPath(), c.expected);
  }
}

TEST_F(NetworkPathMonitorTest, OfflineSpanEndsWithAnUpdateAtItsVirtualTime) {
  useProfile("wifi", 30);
  NetworkPathMonitor m;
  watch(m);
  // Running until idle also carries the clock through the pending timer, so both the update at 0
  // and the one at 30 are in before the checks.
  loop_->runUntilIdle();
  ASSERT_EQ(updates_.size(), 2u);
  EXPECT_FALSE(updates_[0].path.satisfied);
  EXPECT_DOUBLE_EQ(updates_[0].at, 0);
  EXPECT_TRUE(updates_[1].path.usesInterfaceType(InterfaceType::Wifi));
  EXPECT_DOUBLE_EQ(updates_[1].at, 30);
}

TEST_F(NetworkPathMonitorTest, CancelFromTheHandlerStopsLaterUpdates) {
  // This profile would give two updates, at 0 and at 30, so a count of 1 shows that cancelling
  // inside the first call stopped the second.
  useProfile("wifi", 30);
  NetworkPathMonitor m;
  int calls = 0;
  m.setUpdateHandler([&](const NetworkPath&) {
    ++calls;
    m.cancel();
  });
  m.start();
  loop_->runUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST_F(NetworkPathMonitorTest, DestroyedMonitorDropsItsPostedUpdate) {
  useProfile("wifi");
  int calls = 0;
  {
    // The inner scope destroys the monitor after start has posted its update but before the loop
    // can deliver it.
    NetworkPathMonitor m;
    m.setUpdateHandler([&](const NetworkPath&) { ++calls; });
    m.start();
  }
  loop_->runUntilIdle();
  EXPECT_EQ(calls, 0);
}

TEST_F(NetworkPathMonitorTest, MachineInterfacesNeverCountLoopback) {
  // Whatever this machine has, a path read from its interfaces is satisfied exactly when some
  // non-loopback kind was found, and a real watcher starts and stops cleanly.
  useProfile("");
  // The interface list depends on the machine, so the checks compare the two fields with each
  // other and expect no particular type.
  NetworkPath now = platform::currentNetworkPath();
  EXPECT_EQ(now.satisfied, !now.interfaceTypes.empty());
  NetworkPathMonitor m;
  watch(m);
  loop_->runUntilIdle();
  ASSERT_EQ(updates_.size(), 1u);
  EXPECT_EQ(updates_[0].path.satisfied, !updates_[0].path.interfaceTypes.empty());
  m.cancel();
}

}  // namespace
