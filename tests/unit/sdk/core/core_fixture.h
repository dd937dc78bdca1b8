// The core on a fresh sample device with the game's window key: a server that records each
// call and is answered by the test, the real payment flow with a server that records the orders
// it is asked to create, a delegate that records the callbacks, and the alerts on screen.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/core_server.h"
#include "sdk/core/sdk_core.h"
#include "sdk/pay/pay_manager.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/presenter.h"
#include "tests/support/recorded_calls.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace core_testing {

// One request as FakeServer saw it, with both completion callbacks kept, so that the test decides
// when and how it is answered. An entry whose overload ignores its arguments has empty params, and
// an "event" entry has no callbacks either, because sendEvent takes none.
struct CoreServerCall {
  std::string name;
  platform::Dict params;
  sdk::CoreServer::Success success;
  sdk::CoreServer::Failure failure;
};

// Each override only appends an entry and returns, so a login or report stays pending until the
// test answers it by its short name, as in succeed("guest") or fail("token", error). Tests match
// these names as plain strings, so renaming one here means changing every test that uses it.
class FakeServer : public sdk::CoreServer, public sdk_testing::RecordedCalls<CoreServerCall> {
 public:
  using Call = CoreServerCall;

  void initialize(Success s, Failure f) override { calls.push_back({"init", {}, s, f}); }
  void tokenLogin(Success s, Failure f) override { calls.push_back({"token", {}, s, f}); }
  void guestLogin(Success s, Failure f) override { calls.push_back({"guest", {}, s, f}); }
  void partnerLogin(const sdk::Text& first, const sdk::Text& second, Success s, Failure f) override {
    calls.push_back({"partner", args({{"first", first}, {"second", second}}), s, f});
  }
  // The binding calls drop their arguments: a test can see that a binding was asked for, but not
  // what it carried.
  void bindFacebook(const sdk::Text&, const sdk::Text&, const sdk::Text&, const sdk::Text&, Success s,
                    Failure f) override {
    calls.push_back({"bindFacebook", {}, s, f});
  }
  void bindVk(const sdk::Text&, const sdk::Text&, Success s, Failure f) override {
    calls.push_back({"bindVk", {}, s, f});
  }
  // The role dictionary is kept exactly as the core passed it, without going through args.
  void reportRole(const platform::Dict& role, Success s, Failure f) override {
    calls.push_back({"role", role, s, f});
  }
  void sendEvent(const sdk::Text&, const sdk::Text&) override { calls.push_back({"event", {}, {}, {}}); }
  void serverText(const sdk::Text&, const sdk::Text&, const platform::List&, Success s, Failure f) override {
    calls.push_back({"text", {}, s, f});
  }
  // Account operations: the arguments are recorded under their own names.
  static platform::Dict args(std::initializer_list<std::pair<const char*, sdk::Text>> pairs) {
    platform::Dict d;
    // An argument without a value gets no key at all, so a test can tell a missing argument from a
    // blank one: std::nullopt is skipped, while Text("") is still set.
    for (auto& [name, value] : pairs)
      if (value) d.set(name, platform::Value(*value));
    return d;
  }
  // The entry named "password" holds the hash the caller passed in; the login and reset entries
  // use the same name for it.
  void registerByName(const std::string& name, const std::string& hash, Success s, Failure f) override {
    calls.push_back({"register", args({{"name", name}, {"password", hash}}), s, f});
  }
  void loginByName(const std::string& name, const std::string& hash, Success s, Failure f) override {
    calls.push_back({"login", args({{"name", name}, {"password", hash}}), s, f});
  }
  void facebookLogin(const sdk::Text& id, const sdk::Text& token, const sdk::Text& auth,
                     const sdk::Text& nonce, Success s, Failure f) override {
    calls.push_back(
        {"facebook", args({{"id", id}, {"token", token}, {"auth", auth}, {"nonce", nonce}}), s, f});
  }
  void vkLogin(const sdk::Text& id, const sdk::Text& token, Success s, Failure f) override {
    calls.push_back({"vk", args({{"id", id}, {"token", token}}), s, f});
  }
  void sendCode(const std::string& type, const std::string& phone, const std::string& area, Success s,
                Failure f) override {
    calls.push_back({"code", args({{"type", type}, {"phone", phone}, {"area", area}}), s, f});
  }
  // Only the name is optional here, so an entry without the "name" key means that the caller gave
  // none.
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& area,
                  const sdk::Text& name, Success s, Failure f) override {
    calls.push_back(
        {"phone", args({{"phone", phone}, {"code", code}, {"area", area}, {"name", name}}), s, f});
  }
  void resetPassword(const std::string& phone, const std::string& code, const std::string& area,
                     const std::string& hash, Success s, Failure f) override {
    calls.push_back(
        {"reset", args({{"phone", phone}, {"code", code}, {"area", area}, {"password", hash}}), s, f});
  }
  void changePassword(const std::string& oldHash, const std::string& newHash, Success s, Failure f) override {
    calls.push_back({"change", args({{"old", oldHash}, {"new", newHash}}), s, f});
  }
  void bindPhone(const std::string& phone, const std::string& code, const std::string& area, Success s,
                 Failure f) override {
    calls.push_back({"bindPhone", args({{"phone", phone}, {"code", code}, {"area", area}}), s, f});
  }
};

// The payment flow's server: records each order the flow asks for and answers nothing, so the
// payment stays where the core handed it over.
class OrderRecorder : public sdk::PayServer {
 public:
  struct Order {
    bool web;
    platform::Dict params;
  };
  std::vector<Order> orders;
  // Both callbacks are dropped, so no order can be completed through this server. Tests end a
  // payment by calling onPaySucceeded, onPayFailed or onPayCancelled on the core.
  void createOrder(bool web, const platform::Dict& params, Success, Failure) override {
    orders.push_back({web, params});
  }
  void verifyReceipt(const platform::Dict&, Success, Failure) override {}
  void queryOrderState(bool, const std::string&, int, int, Success, Failure) override {}
};

// What the game was told, in order of arrival. A completed logIn already adds an entry to logins,
// so tests that count later callbacks clear the record first.
struct DelegateRecord {
  std::vector<platform::Dict> logins;
  int logouts = 0;
  std::vector<bool> pays, roles;
};

class CoreTest : public widget_testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The shared core is reset before anything is attached to it; the fakes below must go to the
    // core the test will use, not to one left by an earlier test.
    sdk::SdkCore::resetForTesting();
    server = std::make_shared<FakeServer>();
    orders = std::make_shared<OrderRecorder>();
    // Only the server behind the payment flow is replaced; the PayManager that builds and refuses
    // orders is the real one.
    sdk::PayManager::shared()->setServer(orders);
    core()->setServer(server);
    core()->setExitHandler([this](int status) { exits.push_back(status); });
    delegate = std::make_shared<sdk::SdkDelegate>();
    // These callbacks capture the fixture, so they must not run after it is gone. Tests may
    // replace one later through the delegate member, for example to play a game without onLogout.
    delegate->onLoginSuccess = [this](const platform::Dict& a) { record.logins.push_back(a); };
    delegate->onLogout = [this] { ++record.logouts; };
    delegate->onPayFinished = [this](bool ok) { record.pays.push_back(ok); };
    delegate->onRoleReported = [this](bool ok) { record.roles.push_back(ok); };
    core()->setDelegate(delegate);
  }
  void TearDown() override {
    // The reverse of SetUp: the core goes first, while the widget environment it draws in still
    // exists.
    sdk::SdkCore::resetForTesting();
    WidgetTest::TearDown();
  }

  static std::shared_ptr<sdk::SdkCore> core() { return sdk::SdkCore::shared(); }
  static sdk::SdkConfig& config() { return sdk::SdkConfig::shared(); }
  static sdk::StringTable& strings() { return *config().stringTable(); }
  static sdk::LocalizedTexts& texts() { return *config().localizedTexts(); }
  static const std::string& key(const sdk::Text& t) { return sdk::str(t); }

  // The alerts on screen, bottom first.
  static std::vector<sdk::AlertViewPtr> alerts() {
    std::vector<sdk::AlertViewPtr> out;
    for (auto& w : sdk::Presenter::shared().windowStack()) {
      // Layout is forced here because tapTopAlert turns a button's position into a screen point.
      w->layoutIfNeeded();
      auto root = w->rootViewController();
      if (auto a = root ? std::dynamic_pointer_cast<sdk::AlertView>(root->view()) : nullptr) out.push_back(a);
    }
    return out;
  }
  // A missing alert or label gives an empty string, so a comparison fails instead of crashing.
  static std::string messageOf(const sdk::AlertViewPtr& a) {
    return a && a->messageLabel() ? a->messageLabel()->text() : std::string();
  }
  // Taps button `index` of the top alert and lets it fade out.
  static void tapTopAlert(int index) {
    // The ASSERTs leave only this helper; the calling test goes on after a failed tap.
    auto all = alerts();
    ASSERT_FALSE(all.empty());
    ASSERT_LT(static_cast<std::size_t>(index), all.back()->buttons().size());
    // The button's centre is worked out after this, so the tap lands where the alert has come to
    // rest.
    settle();
    ASSERT_TRUE(platform::ui::Automation::tap(centerOnScreen(all.back()->buttons()[index])));
    settle();
  }

  // Init finished with `answer`'s sections as the server layer would have stored them.
  void finishInit(const platform::Dict& answer = {}) {
    // The order matters: initialize records the "init" call that the next line answers.
    core()->initialize();
    server->succeed("init", answer);
    ASSERT_EQ(config().initState(), sdk::InitState::Done);
  }
  static sdk::AccountPtr makeAccount(const std::string& id, const std::string& name,
                                     const std::string& token) {
    auto a = std::make_shared<sdk::AccountInfo>();
    a->userId = id;
    a->name = name;
    a->token = token;
    return a;
  }
  // The init answer's login methods: these identifiers, each enabled.
  static void setLoginMethods(std::initializer_list<std::string> ids) {
    // Works on a copy and swaps it in, so holders of the old config see no change. A feature
    // config must already exist, since it is dereferenced. An empty list leaves a table with no
    // method enabled.
    auto f = std::make_shared<sdk::FeatureConfig>(*config().featureConfig());
    platform::Dict table;
    for (const auto& id : ids)
      table.set(
          id, platform::Value(platform::Dict{{key(strings().keyLoginMethodEnabled), platform::Value(true)}}));
    f->loginMethodTable.value = platform::Value(table);
    config().setFeatureConfig(f);
  }
  static void setGuestAutoLogin(bool on) {
    auto f = std::make_shared<sdk::FeatureConfig>(*config().featureConfig());
    f->guestAutoLogin = on;
    config().setFeatureConfig(f);
  }

  std::shared_ptr<FakeServer> server;
  std::shared_ptr<OrderRecorder> orders;
  std::shared_ptr<sdk::SdkDelegate> delegate;
  DelegateRecord record;
  std::vector<int> exits;
};

}  // namespace core_testing
