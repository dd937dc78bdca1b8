// A small class-level front over the runtime configuration for the host and for observers of
// the two state notifications (payload: the new state as a number).
#pragma once

#include <functional>
#include <string>

#include "sdk/config/sdk_config.h"

namespace sdk {

struct SdkNotifications {
  static std::string initStateChangedName() { return "InitStateChangedNotification"; }
  static std::string loginStateChangedName() { return "LoginStateChangedNotification"; }

  static unsigned initState() { return static_cast<unsigned>(SdkConfig::shared().initState()); }
  static unsigned loginState() { return static_cast<unsigned>(SdkConfig::shared().loginState()); }

  static void setHideCloseButton(bool hide) { SdkConfig::shared().setHideCloseButton(hide); }
  static void setAppKey(const std::string& key) { SdkConfig::shared().setAppKey(key); }
  static void setAppOverrides(const std::string& appKey, const std::string& bundleId,
                              const std::string& appVersion) {
    auto& c = SdkConfig::shared();
    c.setAppKeyOverride(appKey);
    c.setBundleIdOverride(bundleId);
    c.setAppVersionOverride(appVersion);
  }

  // The persistent device id. The device-information code that owns the id installs its
  // reader; empty until then.
  static std::string deviceIdText() { return deviceIdSource() ? deviceIdSource()() : std::string(); }
  static std::function<std::string()>& deviceIdSource() {
    static std::function<std::string()> source;
    return source;
  }
};

}  // namespace sdk
