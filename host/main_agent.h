// The bridge between the game's channel framework and the SDK: each QB_ call of the game becomes
// a facade call, and the SDK's delegate callbacks become channel events. It parses the game's
// JSON texts and reformats their values; it keeps no state beyond the delegate it hands the SDK
// (held weakly there, so the agent keeps it alive).
#pragma once

#include <memory>
#include <string>

#include "channel/qb_delegate_event.h"
#include "platform/foundation/value.h"
#include "sdk/core/sdk_core.h"

namespace host {

class MainAgent : public channel::QB_DelegateEvent {
 public:
  static constexpr const char* kClassName = "MainAgent";
  // Registers the class with the channel framework under kClassName.
  static void registerClass();

  MainAgent();

  platform::Value QB_InitUrl() override;
  void QB_initialize() override;
  void QB_login(const std::string& text) override;
  void QB_logout(const std::string& text) override;
  void QB_pay(const std::string& payJson, const std::string& orderID, const std::string& productID,
              double amount) override;
  void QB_ReportCreateRole(const std::string& roleJson) override;
  void QB_ReportEnterZone(const std::string& roleJson) override;
  void QB_ReportLevelUp(const std::string& roleJson) override;
  void QB_ReportLoginRole(const std::string& roleJson) override;
  void QB_openUserCenter(const std::string& param) override;
  bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                const platform::Dict& launchOptions) override;
  bool applicationOpenUrlOptions(platform::ui::Application& app, const std::string& url,
                                 const platform::Dict& options) override;

  void ReportSubmitInfo(const std::string& roleJson, const std::string& type);

  // The delegate callbacks.
  void onLoginSuccess(const platform::Dict& account);
  void onLogout();
  void onPayFinished(bool success);
  void onRoleReported(bool success);

  const std::shared_ptr<sdk::SdkDelegate>& sdkDelegate() const { return delegate_; }

  // "%@" of a value read from the game's JSON: "(null)" when absent, "<null>" for a JSON null, a
  // boolean as its digit, anything else as the platform describes it.
  static std::string textForm(const platform::Value& value);
  // The dictionary as a console line shows it, with the token's value masked.
  static platform::Dict masked(const platform::Dict& dict);

 private:
  std::shared_ptr<sdk::SdkDelegate> delegate_;
};

}  // namespace host
