// A fresh sample device with the game's window key and a card page in an SDK window on top, as
// the contact page is when a support agent opens the log viewer or the diagnostics page from it.
// Logging is configured as at start-up (a console and a scrambled file destination).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/dates.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/log/log.h"
#include "sdk/log/log_texts.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/sdk_page.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/testing.h"

namespace diagnostics_testing {

class DiagnosticsFixture : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    game_ =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
    if (configureLogging()) sdk::Log::configureLogging();
    host_ = std::make_shared<sdk::SdkPage>();
    nav_ = std::make_shared<sdk::SdkNavigationController>(host_);
    sdk::Presenter::shared().presentPage(nav_);
    settle();
    ASSERT_TRUE(host_->view()->window());
  }
  void TearDown() override {
    settle();
    host_.reset();
    nav_.reset();
    game_.reset();
    FreshSampleDevice::TearDown();
  }
  virtual bool configureLogging() const { return true; }

  static void settle() { platform::MainLoop::shared().runUntilIdle(); }
  static std::shared_ptr<sdk::UiTexts> texts() { return sdk::StyleFactory::uiTexts(); }
  static std::string txt(const sdk::Text& t) { return sdk::str(t); }

  // The device's day `daysBack` days before the loop's clock, at noon.
  static double dayMoment(int daysBack) {
    auto zone = sdk::logDeviceZone();
    double now = platform::MainLoop::shared().wallTime();
    return platform::dates::addDays(platform::dates::startOfDay(now, *zone), -daysBack, *zone) + 12 * 3600;
  }
  // The file the file destination writes on that day.
  static std::string logFileFor(double moment) {
    auto file = sdk::Log::fileDestination();
    std::string pattern = sdk::LogTexts::current()->textOr("fmtLogFileName");
    return platform::files::joinPath(file->logDirectory(),
                                     platform::dates::format(moment, pattern, *sdk::logDeviceZone()));
  }
  // Lines stored as the destination stores them (scrambled), in the file of that day.
  static std::string writeDay(int daysBack, const std::vector<std::string>& lines) {
    auto file = sdk::Log::fileDestination();
    std::string path = logFileFor(dayMoment(daysBack));
    for (const auto& line : lines) EXPECT_TRUE(file->appendText(line, path));
    return path;
  }

  template <class T = platform::ui::ViewController>
  std::shared_ptr<T> presentedOverViewer() const {
    auto top = host_->presentedViewController();
    return top ? std::dynamic_pointer_cast<T>(top->presentedViewController()) : nullptr;
  }

  platform::ui::WindowPtr game_;
  std::shared_ptr<sdk::SdkPage> host_;
  std::shared_ptr<sdk::SdkNavigationController> nav_;
};

}  // namespace diagnostics_testing
