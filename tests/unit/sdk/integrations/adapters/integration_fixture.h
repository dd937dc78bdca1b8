// The integration manager with the real adapters over the service stand-ins, on a fresh sample
// device: every service switched on with a full set of keys, a current account, the parts
// installed into the core. What the services were told is read back from their journals.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/main_loop.h"
#include "platform/services/service_journal.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/parts.h"
#include "sdk/integrations/integration_manager.h"
#include "tests/support/testing.h"

namespace integration_testing {

class IntegrationTest : public sdk_testing::FreshSampleDevice {
 protected:
  void SetUp() override {
    FreshSampleDevice::SetUp();
    auto features = std::make_shared<sdk::FeatureConfig>();
    features->facebookEnabled = features->appsFlyerEnabled = features->firebaseEnabled = true;
    sdk::SdkConfig::shared().setFeatureConfig(features);
    auto keys = std::make_shared<sdk::IntegrationKeys>();
    keys->appsFlyerDevKey = "af-dev-key";
    keys->appsFlyerAppId = "id1234567890";
    keys->appsFlyerStartEvent = "af_start";
    keys->appsFlyerCheckoutEvent = "af_initiated_checkout";
    keys->appsFlyerPurchaseEvent = "af_purchase";
    keys->firebaseStartEvent = "app_start";
    keys->firebaseCheckoutEvent = "begin_checkout";
    keys->firebasePurchaseEvent = "purchase";
    keys->facebookCheckoutEvent = "fb_mobile_initiated_checkout";
    keys->facebookPurchaseSwitch = "1";
    keys->vkClientId = "51234567";
    keys->vkClientSecret = "vk-secret";
    keys->adSdkKey = "ad-sdk-key";
    keys->adUnitId = "unit-rewarded-1";
    sdk::SdkConfig::shared().setIntegrationKeys(keys);
    sdk::installParts();
  }

  static sdk::IntegrationKeys& keys() { return *sdk::SdkConfig::shared().integrationKeys(); }
  static sdk::FeatureConfig& features() { return *sdk::SdkConfig::shared().featureConfig(); }

  static void logIn(const std::string& userId, bool isNew,
                    std::int64_t loginType = sdk::AccountInfo::kByName) {
    auto account = std::make_shared<sdk::AccountInfo>();
    account->userId = userId;
    account->name = "player";
    account->isNewAccount = isNew;
    account->loginType = loginType;
    account->phone = "5551234";
    sdk::AccountStore::setCurrent(account);
    sdk::SdkConfig::shared().setLoginState(sdk::LoginState::LoggedIn);
  }

  static void runPending() { platform::MainLoop::shared().runFor(0); }

  // The journal lines of one call as compact JSON params, in order.
  static std::vector<std::string> params(std::string_view service, std::string_view call) {
    std::vector<std::string> out;
    for (const auto& line : platform::services::ServiceJournal::read(service, call))
      out.push_back(line["params"].toJson());
    return out;
  }
  // The names of the events a service's journal holds, in order.
  static std::vector<std::string> eventNames(std::string_view service) {
    std::vector<std::string> out;
    for (const auto& line : platform::services::ServiceJournal::read(service, "logEvent"))
      out.push_back(line["params"]["name"].textOr());
    return out;
  }
  static std::vector<std::string> calls(std::string_view service) {
    std::vector<std::string> out;
    for (const auto& line : platform::services::ServiceJournal::read(service))
      out.push_back(line["call"].textOr());
    return out;
  }
};

}  // namespace integration_testing
