// A fresh device, application and manual clock per test.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "tests/support/scoped_sdk_state.h"
#include "tests/support/testing.h"

namespace platform::ui {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Time moves only when a test advances it: animations are checked frame by frame.
    state_.emplace(MainLoop::ClockKind::Manual, false);
    sdk_testing::freshEnvironment(profile());
    sdk_testing::removeAtExit(files::parentPath(Environment::shared().appDir()));
    // The application reads the device profile when it is made.
    Application::resetForTesting();
  }
  void TearDown() override { state_.reset(); }
  virtual DeviceProfile profile() { return {}; }
  MainLoop& loop() { return MainLoop::shared(); }
  WindowPtr makeWindow(double level = WindowLevel::Normal) {
    auto w = std::make_shared<Window>(Application::shared().connectedScenes().front());
    w->setWindowLevel(level);
    w->makeKeyAndVisible();
    return w;
  }

 private:
  std::optional<sdk_testing::ScopedSdkState> state_;
};

}  // namespace platform::ui
