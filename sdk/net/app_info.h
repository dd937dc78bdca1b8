// Facts about the application and the device, read from the app's Info.json and the device
// profile (the simulator's stand-ins for the bundle and the system's device facts).
#pragma once

#include <functional>
#include <string>

#include "sdk/resources/record.h"

namespace sdk {

struct AppInfo {
  static Text bundleId();    // "CFBundleIdentifier"
  static Text appVersion();  // "CFBundleShortVersionString"
  // "CFBundleDisplayName", else "CFBundleName".
  static Text appName();
  // The image name of the last entry of CFBundleIcons.CFBundlePrimaryIcon.CFBundleIconFiles.
  static Text appIconName();
  static std::string deviceName();
  static std::string idfa();
  static std::string idfv();
  // The hardware identifier, as the platform answers it (platform::machineName): uname's
  // machine field on a phone; the device profile's "machine" on the simulator, since uname
  // would name the Linux host's architecture.
  static std::string deviceModel();
  static std::string osVersion();
  // The last path component of the app's home folder.
  static std::string containerId();
  // A subscription counts when its country code and network code read as numbers above 0 and
  // it has a radio technology.
  static bool hasSim();
  // The system's major version (tracking authorisation needs 14).
  static int osMajorVersion();

  // The tracking-authorisation step of start-up (see TrackingAuthorization in tracking.h).
  static void requestTrackingAuthorization(std::function<void(const Text& status)> completion);
};

}  // namespace sdk
