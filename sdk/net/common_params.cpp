#include "sdk/net/common_params.h"

#include "platform/device/tracking_permission.h"
#include "platform/security/crypto.h"
#include "platform/security/keychain.h"
#include "sdk/config/sdk_config.h"
#include "sdk/config/sdk_notifications.h"
#include "sdk/net/app_info.h"
#include "sdk/resources/record_mapping.h"

namespace sdk {

namespace {

bool nonEmpty(const Text& t) {
  return t && !t->empty();
}

// Where the id lives: the real bundle id (never the host's override) and the keyDevice account.
bool deviceIdItem(std::string& service, std::string& account) {
  auto bundle = AppInfo::bundleId();
  auto key = SdkConfig::shared().stringTable()->keyDevice;
  if (!nonEmpty(bundle) || !nonEmpty(key)) return false;
  service = *bundle;
  account = *key;
  return true;
}

// The notifications front reads the id without knowing where it lives.
const bool kDeviceIdSourceInstalled = [] {
  SdkNotifications::deviceIdSource() = [] { return CommonParams::currentDeviceId(); };
  return true;
}();

}  // namespace

void CommonParams::describe(Fields<CommonParams>& f) {
  f.add("appKey", &CommonParams::appKey)
      .add("appName", &CommonParams::appName)
      .add("bundleId", &CommonParams::bundleId)
      .add("appVersion", &CommonParams::appVersion)
      .add("deviceId", &CommonParams::deviceId)
      .add("sdkName", &CommonParams::sdkName)
      .add("sdkVersion", &CommonParams::sdkVersion)
      .add("sdkConstA", &CommonParams::sdkConstA)
      .add("sdkConstB", &CommonParams::sdkConstB)
      .add("sdkScheme", &CommonParams::sdkScheme);
}

void CommonParams::refresh() {
  (void)kDeviceIdSourceInstalled;
  auto& config = SdkConfig::shared();
  auto table = config.stringTable();
  // The same key the requests are signed with until the server hands out its own.
  appKey = config.appKey();
  appName = AppInfo::appName();
  auto bundleOverride = config.bundleIdOverride();
  bundleId = nonEmpty(bundleOverride) ? bundleOverride : AppInfo::bundleId();
  auto versionOverride = config.appVersionOverride();
  appVersion = nonEmpty(versionOverride) ? versionOverride : AppInfo::appVersion();
  deviceId = currentDeviceId();
  auto bundleName = config.resourceBundleName();
  sdkName = bundleName.empty() ? Text() : Text(bundleName);
  sdkVersion = table->sdkVersion;
  sdkConstA = table->sdkConstA;
  sdkConstB = table->sdkConstB;
  sdkScheme = table->sdkSchemePrefix;
}

Dict CommonParams::dictionary() {
  refresh();
  return mapping::toDictionary(*this);
}

std::string CommonParams::currentDeviceId() {
  (void)kDeviceIdSourceInstalled;
  std::string service, account;
  if (deviceIdItem(service, account))
    if (auto stored = platform::Keychain::shared().readText(service, account); stored && !stored->empty())
      return *stored;
  // The all-zero identifier (tracking not allowed) is the same on every such device: no id.
  std::string idfa = AppInfo::idfa();
  if (!idfa.empty() && idfa != platform::TrackingPermission::kZeroAdvertisingIdentifier) return idfa;
  return platform::crypto::uuidString();
}

void CommonParams::setDeviceId(const Text& id) {
  if (!nonEmpty(id)) return;
  std::string service, account;
  if (!deviceIdItem(service, account)) return;
  auto& kc = platform::Keychain::shared();
  if (kc.readText(service, account) == id) return;
  kc.writeText(service, account, *id);
}

}  // namespace sdk
