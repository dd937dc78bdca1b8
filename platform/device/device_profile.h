// The simulated device and app a run of the system uses (see docs/device.md).
//
//   <app>/Info.json, <app>/SdkResources.bundle/, <app>/Frameworks/...
//   <device>/device.json, keychain/, photos/, services/, store/, opened-urls.jsonl,
//   <device>/apps/<bundle id>/Library/{Caches,Preferences}/, StoreKit/receipt
//
// Environment::shared() is set once per process (the host from its flags, tests from a fresh
// temporary pair). Everything below reads the profile and the folders through it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// device.json. Every member is optional in the file; the defaults describe a current phone.
struct DeviceProfile {
  std::string name = "Player's Phone";
  std::string model = "iPhone";        // the marketing model name
  std::string machine = "iPhone15,2";  // the hardware identifier, what uname() reports
  std::string systemName = "iOS";
  std::string systemVersion = "17.5";
  std::string idiom = "phone";  // "phone" or "pad"

  double screenWidth = 390;  // points
  double screenHeight = 844;
  double scale = 3;
  EdgeInsets safeArea{47, 0, 34, 0};
  int orientation = 1;  // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left

  std::vector<std::string> preferredLanguages{"en-US"};
  std::string region = "US";
  std::string timeZone = "UTC";  // an IANA zone name

  std::string advertisingId = "00000000-0000-0000-0000-000000000000";
  std::string vendorId;  // empty: made once and kept in the device folder
  List carriers;         // [{"name","mcc","mnc","isoCountryCode","radio"}], radio: e.g. "LTE"

  // App tracking transparency: current status (0 not determined, 1 restricted, 2 denied,
  // 3 authorized) and what the player answers when asked (2 or 3).
  int trackingStatus = 0;
  int trackingAnswer = 3;
  double trackingAnswerDelay = 0.5;  // seconds the player takes to answer

  // Network: "wifi", "cellular" or "none"; offlineUntil = seconds after launch during which the
  // path is unsatisfied; an empty state means "read the real interfaces".
  std::string networkState;
  double offlineUntil = 0;

  // "host:port" → "address:port" overrides, and PEM files of extra trusted CAs.
  Dict hostMap;
  std::vector<std::string> trustedCertificates;

  // Sections read by the parts that own them (social test accounts, store behaviour, ...).
  Dict social;
  Dict store;

  Value raw;  // the whole document as read

  // Reads a profile; a missing file gives the defaults, a broken one the defaults with the
  // error value in `raw`. A member of the wrong kind or out of range keeps its default.
  static DeviceProfile fromValue(const Value& document);
  // Every field, over the members of `raw` (so members read by others survive a rewrite).
  Value toValue() const;
};

// The app and device folders of this run.
class Environment {
 public:
  static Environment& shared();
  // Points the process at an app folder and a device folder (made when missing). Reloads the
  // profile and Info.json, makes the vendor id when the profile has none, and points
  // Keychain::shared() and UserDefaults::standard() at this device and app.
  // Empty names are refused (the environment stays as it was); relative names are made absolute.
  static Environment& setUp(const std::string& appDir, const std::string& deviceDir);
  // Tests and tools: a fresh app folder (a copy of `appTemplate`'s Info.json and resource
  // bundle when given, else a minimal Info.json with a test bundle id) and a fresh device folder
  // with `profile`, as <tmp>/sdk-device-XXXXXX/{app,device}. The caller removes them.
  static Environment& setUpFresh(const DeviceProfile& profile = {}, const std::string& appTemplate = {});

  const std::string& appDir() const { return appDir_; }
  const std::string& deviceDir() const { return deviceDir_; }
  const DeviceProfile& profile() const { return profile_; }
  DeviceProfile& mutableProfile() { return profile_; }
  const Dict& info() const { return info_; }  // Info.json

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
