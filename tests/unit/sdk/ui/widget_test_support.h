// A fresh sample device with the game's window key, for the widget tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/main_loop.h"
#include "platform/ui/window.h"
#include "tests/support/testing.h"

namespace widget_testing {

class WidgetTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    game_ =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
  }
  void TearDown() override {
    game_.reset();
    FreshSampleDevice::TearDown();
  }
  // Runs what is posted now, without moving time.
  static void turn() {
    auto& loop = platform::MainLoop::shared();
    loop.setAutoAdvance(false);
    loop.runUntilIdle();
    loop.setAutoAdvance(true);
  }
  static void settle() { platform::MainLoop::shared().runUntilIdle(); }
  static void advance(double seconds) { platform::MainLoop::shared().advance(seconds); }
  static platform::ui::Point centerOnScreen(const platform::ui::ViewPtr& v) {
    return v->screenFrame().center();
  }

  platform::ui::WindowPtr game_;
};

}  // namespace widget_testing
