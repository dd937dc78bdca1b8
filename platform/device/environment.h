// The simulated device and app a run of the system uses (see docs/device.md).
//
//   <app>/Info.json, <app>/SdkResources.bundle/, <app>/Frameworks/...
//   <device>/device.json, keychain/, photos/, services/, store/, opened-urls.jsonl,
//   <device>/apps/<bundle id>/Library/{Caches,Preferences}/, StoreKit/receipt
//
// Environment::shared() is the simulator's composition root: it is set once per process (the
// host from its flags, tests from a fresh temporary pair), and everything below reads the
// profile and the folders through it.
#pragma once

#include <string>

#include "platform/device/device_profile.h"
#include "platform/foundation/value.h"

namespace platform {

// The app and device folders of this run.
class Environment {
 public:
  static Environment& shared();
  // Points the process at an app folder and a device folder (made when missing). Reloads the
  // profile and Info.json, makes the vendor id when the profile has none, and points
  // Keychain::shared() and UserDefaults::standard() at this device and app.
  // Empty names are refused (the environment stays as it was); relative names are made absolute.
  static Environment& setUp(const std::string& appDir, const std::string& deviceDir);
  // Tests and tools: a fresh app folder (a copy of `appTemplate`'s Info.json, resource bundle
  // and store catalogue StoreProducts.json when given, else a minimal Info.json with a test bundle id) and a
  // fresh device folder with `profile`, as <tmp>/sdk-device-XXXXXX/{app,device}. The caller removes them.
  static Environment& setUpFresh(const DeviceProfile& profile = {}, const std::string& appTemplate = {});
  // Tools and benchmarks that only need a throwaway device: every pair setUpFresh made in this
  // process (before or after the call) is removed when the process exits normally, unless
  // SDK_KEEP_TEST_DIRS is set.
  static void removeFreshFoldersAtExit();

  const std::string& appDir() const { return appDir_; }
  const std::string& deviceDir() const { return deviceDir_; }
  const DeviceProfile& profile() const { return profile_; }
  DeviceProfile& mutableProfile() { return profile_; }
  const Dict& info() const { return info_; }  // Info.json
  Dict& mutableInfo() { return info_; }       // tests: as if Info.json said otherwise

  std::string bundleId() const;  // CFBundleIdentifier
  // <app>/<name>.<ext>, or empty when it does not exist.
  std::string pathForResource(const std::string& name, const std::string& ext) const;

  std::string containerDir() const;  // <device>/apps/<bundle id>
  std::string cachesDir() const;     // <container>/Library/Caches
  std::string preferencesDir() const;
  // <container>/Library/Preferences/<bundle id>.json: the file of UserDefaults::standard().
  std::string userDefaultsPath() const;
  std::string receiptPath() const;  // <container>/StoreKit/receipt
  std::string keychainDir() const;
  std::string photosDir() const;
  std::string servicesDir() const;
  std::string storeDir() const;
  std::string openedUrlsPath() const;
  // "Reinstall": deletes the app container only (keychain, photos and store state stay); the
  // app then finds the empty container of a fresh install.
  void deleteAppContainer();

 private:
  std::string appDir_, deviceDir_;
  DeviceProfile profile_;
  Dict info_;
};

}  // namespace platform
