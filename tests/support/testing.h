// Test support shared by every suite.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "tests/support/scoped_sdk_state.h"

namespace sdk_testing {

// A new empty folder under the system's temporary folder, removed at process exit.
std::string makeTempDir(const std::string& prefix = "sdk-test");
// Removes `dir` (and all in it) at process exit, like the folders of makeTempDir.
void removeAtExit(const std::string& dir);

// Source tree paths (fixtures, the sample bundle).
std::string sourcePath(const std::string& relative);
// The sample deployment of the repository (bundle/): a template for freshDevice().
std::string sampleBundlePath();

// Points the process at a new app and device pair (see Environment::setUpFresh): `appTemplate`
// gives Info.json and SdkResources.bundle, any folder laid out like bundle/; empty gives a
// minimal Info.json. Also gives the test a fresh shared main loop on the manual clock (with
// auto-advance). The pair is removed at process exit unless SDK_KEEP_TEST_DIRS is set.
platform::Environment& freshDevice(const platform::DeviceProfile& profile = {},
                                   const std::string& appTemplate = {});

// The same without touching the main loop, for tests that run on a loop of their own choosing.
platform::Environment& freshEnvironment(const platform::DeviceProfile& profile = {},
                                        const std::string& appTemplate = {});

// Gives the current app `entry` as the NSAppTransportSecurity entry of its Info.json and reloads
// the environment. Tests that serve plain HTTP on loopback allow it this way, as an app must.
void setTransportSecurity(const platform::Dict& entry);
// The entry that allows cleartext to `host` only (an NSExceptionDomains exception).
platform::Dict cleartextAllowedFor(const std::string& host);

// A real deflate bomb: `inflatedSize` zero bytes in gzip form (about a thousand to one), made
// in small steps so that making it never holds the inflated size in memory.
platform::Bytes gzippedZeros(std::size_t inflatedSize);

// Fixture: every test starts on a fresh device with a fresh app, its own keychain and user
// defaults, the manual clock, and every singleton reset (ScopedSdkState, on entry and on exit).
// Override profile() or appTemplate() to change what it gets.
class FreshDevice : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  virtual platform::DeviceProfile profile() const { return {}; }
  virtual std::string appTemplate() const { return {}; }

  platform::Environment& env() { return platform::Environment::shared(); }
  // "Reinstall" the app: its container goes, the keychain and the rest of the device stay.
  void reinstallApp() { env().deleteAppContainer(); }

 private:
  std::optional<ScopedSdkState> state_;
};

// The same on the sample bundle of the repository.
class FreshSampleDevice : public FreshDevice {
 protected:
  std::string appTemplate() const override { return sampleBundlePath(); }
};

}  // namespace sdk_testing
