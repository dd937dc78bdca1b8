// Test helper: the runtime configuration as a new process has it.
#pragma once

#include <memory>

#include "sdk/config/sdk_config.h"

namespace api_testing {

// Back to a configuration as a new process has it, through the setters (a new instance per test
// would leave the old one allocated).
inline void resetConfig() {
  auto& c = sdk::SdkConfig::shared();
  c.setStringTable(nullptr);
  c.setLocalizedTexts(nullptr);
  c.setApiPaths(nullptr);
  auto features = std::make_shared<sdk::FeatureConfig>();
  features->logEnabled = true;
  c.setFeatureConfig(features);
  c.setCommonParams(nullptr);
  c.setDeviceInfo(nullptr);
  c.setIntegrationKeys(nullptr);
  c.setServerInfo(nullptr);
  c.setAppKeyOverride(std::nullopt);
  c.setBundleIdOverride(std::nullopt);
  c.setAppVersionOverride(std::nullopt);
  c.setAppKey(std::nullopt);
  c.setSignKey(std::nullopt);
  c.setLaunchUrl(std::nullopt);
  c.setServiceStopped(false);
}

}  // namespace api_testing
