/*
 * Collects the device description for the server. dictionary() first runs refresh(), which
 * overwrites each field from the app facts, the configuration, the network monitor and the
 * registered id source, and then hands the record to the mapping, which relies on the names given
 * in describe(). The id source is process-wide state shared by all instances, so it has to be
 * registered before the refresh that is meant to see its ids.
 */
#include "sdk/net/device_info.h"

#include <cstdio>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/device/interface_orientation.h"
#include "platform/foundation/user_defaults.h"
#include "sdk/config/sdk_config.h"
#include "sdk/net/app_info.h"
#include "sdk/net/network_monitor.h"
#include "sdk/resources/record_mapping.h"

namespace sdk {

void DeviceInfo::describe(Fields<DeviceInfo>& f) {
  f.add("deviceName", &DeviceInfo::deviceName)
      .add("idfa", &DeviceInfo::idfa)
      .add("idfv", &DeviceInfo::idfv)
      .add("deviceModel", &DeviceInfo::deviceModel)
      .add("osName", &DeviceInfo::osName)
      .add("osVersion", &DeviceInfo::osVersion)
      .add("containerId", &DeviceInfo::containerId)
      .add("networkType", &DeviceInfo::networkType)
      .add("language", &DeviceInfo::language)
      .add("screenScale", &DeviceInfo::screenScale)
      .add("orientation", &DeviceInfo::orientation)
      .add("launchUrl", &DeviceInfo::launchUrl)
      .add("hasSim", &DeviceInfo::hasSim)
      .add("attributionId", &DeviceInfo::attributionId)
      .add("analyticsInstanceId", &DeviceInfo::analyticsInstanceId);
}

namespace {

// A function-local static exists from its first use, so a source can be registered without regard
// to the order in which global objects are set up.
std::shared_ptr<DeviceIdSource>& idSourceSlot() {
  static std::shared_ptr<DeviceIdSource> source;
  return source;
}

}  // namespace

void DeviceInfo::setIdSource(std::shared_ptr<DeviceIdSource> source) {
  idSourceSlot() = std::move(source);
}

std::shared_ptr<DeviceIdSource> DeviceInfo::idSource() {
  return idSourceSlot();
}

void DeviceInfo::refresh() {
  auto& config = SdkConfig::shared();
  auto table = config.stringTable();
  const auto& profile = platform::Environment::shared().profile();

  deviceName = AppInfo::deviceName();
  // Read at every request without looking at the tracking status: the system answers zeros
  // unless tracking is authorised, and start-up sends the init request only after the tracking
  // step, so this is the identifier after the player's answer.
  idfa = AppInfo::idfa();
  idfv = AppInfo::idfv();
  deviceModel = AppInfo::deviceModel();
  osName = table->deviceOsName;
  osVersion = AppInfo::osVersion();
  containerId = AppInfo::containerId();
  networkType = NetworkMonitor::networkType();

  // Cleared first, so that a language from an earlier refresh does not linger when the defaults
  // hold no list or its first entry is not text.
  language.reset();
  if (table->defaultsLanguagesKey) {
    platform::Value langs = platform::UserDefaults::standard().value(*table->defaultsLanguagesKey);
    if (auto t = langs.at(0).text()) language = *t;
  }

  // The scale goes out rounded to a whole number: 3.0 becomes "3".
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.0f", profile.scale);
  screenScale = scale;
  // The interface's orientation now (not the profile's launch one), as the screen shows it.
  int current = platform::InterfaceOrientationState::current();
  // Values 1 and 2 count as portrait; any other value, 0 included, gives the landscape text.
  bool portrait = current == 1 || current == 2;
  orientation = portrait ? table->orientationPortrait : table->orientationLandscape;
  launchUrl = config.launchUrl();
  hasSim = AppInfo::hasSim();
  // The local pointer keeps the source alive through both calls, even if another one is registered
  // meanwhile.
  auto ids = idSource();
  attributionId = ids ? ids->attributionId() : std::string();
  analyticsInstanceId = ids ? ids->analyticsInstanceId() : std::string();
}

Dict DeviceInfo::dictionary() {
  refresh();
  return mapping::toDictionary(*this);
}

}  // namespace sdk
