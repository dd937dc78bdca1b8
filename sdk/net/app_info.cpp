/*
 * Answers questions about the app and the device from the shared platform environment: its
 * information dictionary for the app, its device profile for most of the rest, plus platform calls
 * for the model and the advertising identifier. Nothing is cached here. App entries may be absent
 * and then come back as an empty optional, while device facts are plain strings.
 */
#include "sdk/net/app_info.h"

#include <cstdlib>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/device/machine.h"
#include "platform/device/tracking_permission.h"
#include "platform/foundation/files.h"

namespace sdk {

namespace {

const platform::Environment& env() {
  return platform::Environment::shared();
}

Text infoText(std::string_view key) {
  if (auto t = env().info()[key].text()) return *t;
  return std::nullopt;
}

// A code such as "250" or "01" as a number; 0 for anything else.
long codeValue(const platform::Value& v) {
  if (v.isInt()) return static_cast<long>(v.intOr());
  auto t = v.text();
  if (!t || t->empty()) return 0;
  char* end = nullptr;
  long n = std::strtol(t->c_str(), &end, 10);
  // The number must reach the end of the text: "01" gives 1, "25x" gives 0.
  return (end && *end == '\0') ? n : 0;
}

}  // namespace

Text AppInfo::bundleId() {
  return infoText("CFBundleIdentifier");
}
Text AppInfo::appVersion() {
  return infoText("CFBundleShortVersionString");
}

Text AppInfo::appName() {
  if (auto t = infoText("CFBundleDisplayName")) return t;
  return infoText("CFBundleName");
}

Text AppInfo::appIconName() {
  const platform::Value& files = env().info()["CFBundleIcons"]["CFBundlePrimaryIcon"]["CFBundleIconFiles"];
  auto l = files.list();
  if (!l || l->empty()) return std::nullopt;
  if (auto t = l->back().text()) return *t;
  return std::nullopt;
}

std::string AppInfo::deviceName() {
  return env().profile().name;
}
std::string AppInfo::idfa() {
  return platform::TrackingPermission::advertisingIdentifier();
}
std::string AppInfo::idfv() {
  return env().profile().vendorId;
}

std::string AppInfo::deviceModel() {
  return platform::machineName();
}

std::string AppInfo::osVersion() {
  return env().profile().systemVersion;
}

std::string AppInfo::containerId() {
  // Trailing slashes are cut first, so "/a/b/" answers "b"; a lone "/" is kept.
  std::string dir = env().containerDir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return platform::files::fileName(dir);
}

bool AppInfo::hasSim() {
  for (const platform::Value& c : env().profile().carriers) {
    const platform::Value& mnc = c["mnc"];
    bool mncPresent = mnc.isInt() || (mnc.text() && !mnc.text()->empty());
    auto radio = c["radio"].text();
    // With mcc "250", mnc "01" and a radio text the carrier counts; mnc "00" reads as 0 and does
    // not.
    if (codeValue(c["mcc"]) > 0 && mncPresent && codeValue(mnc) > 0 && radio && !radio->empty()) return true;
  }
  return false;
}

int AppInfo::osMajorVersion() {
  // Reading stops at the first dot: "17.4.1" gives 17; a text without leading digits gives 0.
  return std::atoi(env().profile().systemVersion.c_str());
}

}  // namespace sdk
