// A fresh device, application and manual clock per test.
#pragma once

#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"

namespace platform::ui {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::resetShared(MainLoop::ClockKind::Manual, false);
    Environment::setUpFresh(profile());
    NotificationCenter::shared().reset();
    Animator::reset();
    Application::resetShared();
  }
  void TearDown() override {
    Animator::reset();
    Application::resetShared();
  }
  virtual DeviceProfile profile() { return {}; }
  MainLoop& loop() { return MainLoop::shared(); }
  WindowPtr makeWindow(double level = WindowLevel::Normal) {
    auto w = std::make_shared<Window>(Application::shared().connectedScenes().front());
    w->setWindowLevel(level);
    w->makeKeyAndVisible();
    return w;
  }
};

}  // namespace platform::ui
