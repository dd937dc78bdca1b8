// Test support for the account pages: a delegate that records every call and keeps the
// completions for the test to answer, and a fixture with the pages registered, the sample
// bundle's login methods installed and the game's window key.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/pages/account/account_page_delegate.h"
#include "sdk/pages/account/account_pages.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "tests/support/testing.h"

namespace account_pages_testing {

using platform::Dict;
using platform::Value;

struct Call {
  std::string op;
  std::vector<std::string> args;
};

class RecordingDelegate : public sdk::AccountPageDelegate {
 public:
  std::vector<Call> calls;
  // The last completion of each kind, for the test to run.
  Completion completion;
  FlagCompletion flagCompletion;
  NameCompletion nameCompletion;
  // What deleteSavedAccount does besides recording (the core's rule, when a test wants it).
  std::function<void(const std::string&)> onDelete;

  bool called(const std::string& op) const {
    for (auto& c : calls)
      if (c.op == op) return true;
    return false;
  }
  const Call* last(const std::string& op) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
      if (it->op == op) return &*it;
    return nullptr;
  }

  void guestLoginFromPage(Completion c) override { record("guest", {}, std::move(c)); }
  void facebookLoginFromPage(Completion c) override { record("facebook", {}, std::move(c)); }
  void vkLoginFromPage(Completion c) override { record("vk", {}, std::move(c)); }
  void partnerLoginFromPage() override { calls.push_back({"partner", {}}); }
  void registerAccount(const std::string& n, const std::string& p, Completion c) override {
    record("register", {n, p}, std::move(c));
  }
  void loginAccount(const std::string& n, const std::string& p, Completion c) override {
    record("login", {n, p}, std::move(c));
  }
  void switchAccount(const std::string& n, Completion c) override { record("switch", {n}, std::move(c)); }
  void deleteSavedAccount(const std::string& n) override {
    calls.push_back({"delete", {n}});
    if (onDelete) onDelete(n);
  }
  void requestCode(const std::string& type, const std::string& phone, const std::string& area,
                   FlagCompletion c) override {
    calls.push_back({"code", {type, phone, area}});
    flagCompletion = std::move(c);
  }
  void loginWithPhone(const std::string& phone, const std::string& code, const std::string& area,
                      Completion c) override {
    record("phone", {phone, code, area}, std::move(c));
  }
  void loginLinkedAccount(const sdk::LinkedAccountChoice& choice, const std::string& name) override {
    calls.push_back({"linked", {choice.phone, choice.verifyCode, choice.areaCode, name}});
  }
  void cancelLinkedAccountChoice() override { calls.push_back({"cancelLinked", {}}); }
  void resetPasswordByPhone(const std::string& phone, const std::string& code, const std::string& area,
                            const std::string& pw, NameCompletion c) override {
    calls.push_back({"reset", {phone, code, area, pw}});
    nameCompletion = std::move(c);
  }
  void changePasswordFromPage(const std::string& o, const std::string& n, FlagCompletion c) override {
    calls.push_back({"changePassword", {o, n}});
    flagCompletion = std::move(c);
  }
  void bindPhoneFromPage(const std::string& phone, const std::string& code, const std::string& area,
                         FlagCompletion c) override {
    calls.push_back({"bind", {phone, code, area}});
    flagCompletion = std::move(c);
  }

 private:
  void record(std::string op, std::vector<std::string> args, Completion c) {
    calls.push_back({std::move(op), std::move(args)});
    completion = std::move(c);
  }
};

// Installs the given login methods (theme identifiers) as the init answer's table.
inline void installLoginMethods(const std::vector<std::pair<sdk::Text, std::string>>& methods) {
  auto& strings = *sdk::SdkConfig::shared().stringTable();
  const Dict& keyMap = strings.keyMapLoginMethod.entries();
  Dict table;
  for (auto& [id, title] : methods) {
    Dict wire;
    wire.set(keyMap["methodId"].textOr("methodId"), sdk::str(id));
    wire.set(keyMap["title"].textOr("title"), title);
    wire.set(sdk::str(strings.keyLoginMethodEnabled), true);
    table.set(sdk::str(id), Value(std::move(wire)));
  }
  auto features = std::make_shared<sdk::FeatureConfig>();
  features->loginMethodTable.value = Value(std::move(table));
  sdk::SdkConfig::shared().setFeatureConfig(features);
}

// Every method of the sample bundle, titled as a player sees them.
inline void installAllLoginMethods() {
  auto& t = *sdk::StyleFactory::uiTheme();
  installLoginMethods({{t.methodIdGuest, "Guest"},
                       {t.methodIdName, "Account"},
                       {t.keyPhone, "Phone"},
                       {t.methodIdFacebook, "Facebook"},
                       {t.methodIdVk, "VK ID"}});
}

class AccountPagesTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    sdk::registerAccountPages();
    sdk::SdkConfig::shared().setHideCloseButton(false);
    game_ =
        std::make_shared<platform::ui::Window>(platform::ui::Application::shared().connectedScenes().front());
    game_->makeKeyAndVisible();
    delegate_ = std::make_shared<RecordingDelegate>();
  }
  void TearDown() override {
    sdk::PageRouter::resetForTesting();
    game_.reset();
    FreshSampleDevice::TearDown();
  }

  static void settle() { platform::MainLoop::shared().runUntilIdle(); }
  // Runs what is posted now, without moving time (a toast is still on screen after it).
  static void turn() {
    auto& loop = platform::MainLoop::shared();
    loop.setAutoAdvance(false);
    loop.runUntilIdle();
    loop.setAutoAdvance(true);
  }

  // Opens the page of `kind` with the recording delegate and answers the page shown.
  template <class T>
  std::shared_ptr<T> open(sdk::PageKind kind, const Value& param = {}) {
    sdk::PageRouter::openPage(kind, param, delegate_);
    settle();
    return top<T>();
  }
  // The top page of the top SDK window's navigation container, as `T`.
  template <class T>
  static std::shared_ptr<T> top() {
    auto window = sdk::Presenter::shared().topWindow();
    if (!window) return nullptr;
    auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(window->rootViewController());
    if (!nav || nav->viewControllers().empty()) return nullptr;
    window->layoutIfNeeded();
    return std::dynamic_pointer_cast<T>(nav->viewControllers().back());
  }
  // The alert on top, or null.
  static sdk::AlertViewPtr alert() {
    auto window = sdk::Presenter::shared().topWindow();
    if (!window || !window->rootViewController()) return nullptr;
    window->layoutIfNeeded();
    return std::dynamic_pointer_cast<sdk::AlertView>(window->rootViewController()->view());
  }
  static std::string alertMessage() {
    auto a = alert();
    return a && a->messageLabel() ? a->messageLabel()->text() : std::string();
  }
  static bool tap(const platform::ui::ViewPtr& v) {
    if (!v) return false;
    // Where the view is once laid out (a field places its side views in its own layout).
    if (auto w = v->window()) w->layoutIfNeeded();
    bool taken = platform::ui::Automation::tap(v->screenFrame().center());
    settle();
    return taken;
  }
  // Taps the alert's button `index` and lets the alert go.
  static void answerAlert(int index) {
    auto a = alert();
    ASSERT_TRUE(a);
    ASSERT_LT(static_cast<std::size_t>(index), a->buttons().size());
    tap(a->buttons()[static_cast<std::size_t>(index)]);
  }
  static sdk::UiTexts& texts() { return *sdk::StyleFactory::uiTexts(); }
  static sdk::UiTheme& theme() { return *sdk::StyleFactory::uiTheme(); }
  // A saved account as a login leaves it.
  static void saveAccount(const std::string& id, const std::string& name, double loginTime,
                          int loginType = 2) {
    auto a = std::make_shared<sdk::AccountInfo>();
    a->userId = id;
    a->name = name;
    a->token = "t-" + id;
    a->loginType = loginType;
    a->lastLoginTime = std::to_string(static_cast<long long>(loginTime));
    sdk::AccountStore::saveAccount(a);
  }

  platform::ui::WindowPtr game_;
  std::shared_ptr<RecordingDelegate> delegate_;
};

}  // namespace account_pages_testing
