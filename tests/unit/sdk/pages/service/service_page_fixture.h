// The service pages on a fresh device with one of the bundles, over the game's window: helpers
// that present a page in its own SDK window and find what is on screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "sdk/config/sdk_config.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/sdk_page.h"
#include "sdk/ui/toast.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace service_testing {

class ServicePageTest : public ::testing::Test {
 protected:
  void SetUp() override { useBundle(ui_testing::bothBundles().front(), "en-US"); }
  void TearDown() override {
    game_.reset();
    ui_testing::tearDownBundle();
  }
  void useBundle(const ui_testing::Bundle& bundle, const std::string& language) {
    game_.reset();
    ui_testing::useBundle(bundle, language);
    game_ =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    game_->setBackgroundColor(platform::ui::Color::rgb(70, 140, 90));
    game_->makeKeyAndVisible();
  }

  static void settle() { platform::MainLoop::shared().runUntilIdle(); }
  // Runs what is posted now, without moving time (a toast stays on screen).
  static void turn() {
    auto& loop = platform::MainLoop::shared();
    loop.setAutoAdvance(false);
    loop.runUntilIdle();
    loop.setAutoAdvance(true);
  }
  // `page` as the root page of a new SDK window.
  static void present(const sdk::SdkPagePtr& page) {
    sdk::Presenter::shared().presentPage(std::make_shared<sdk::SdkNavigationController>(page));
    settle();
  }
  static bool tap(const platform::ui::ViewPtr& v) {
    return platform::ui::Automation::tap(v->screenFrame().center());
  }

  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    std::vector<platform::ui::ViewPtr> roots = {game_};
    for (auto& w : sdk::Presenter::shared().windowStack()) roots.push_back(w);
    std::function<void(const platform::ui::ViewPtr&)> walk = [&](const platform::ui::ViewPtr& v) {
      if (auto t = std::dynamic_pointer_cast<sdk::Toast>(v)) out.push_back(t->messageLabel()->text());
      for (auto& s : v->subviews()) walk(s);
    };
    for (auto& r : roots) walk(r);
    return out;
  }
  static std::vector<sdk::AlertViewPtr> alerts() {
    std::vector<sdk::AlertViewPtr> out;
    for (auto& w : sdk::Presenter::shared().windowStack()) {
      w->layoutIfNeeded();
      auto root = w->rootViewController();
      if (auto a = root ? std::dynamic_pointer_cast<sdk::AlertView>(root->view()) : nullptr) out.push_back(a);
    }
    return out;
  }
  static sdk::UiTexts& texts() { return *sdk::StyleFactory::uiTexts(); }
  static sdk::UiTheme& theme() { return *sdk::StyleFactory::uiTheme(); }

  platform::ui::WindowPtr game_;
};

}  // namespace service_testing
