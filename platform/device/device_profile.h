// The simulated device's description, device.json in the device folder (see docs/device.md).
// The Environment (environment.h) reads it when it sets up the app and device of a run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/device/edge_insets.h"
#include "platform/foundation/value.h"

namespace platform {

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
  Dict ads;  // the rewarded-ad stand-in's outcomes and delays

  Value raw;  // the whole document as read

  // Reads a profile; a missing file gives the defaults, a broken one the defaults with the
  // error value in `raw`. A member of the wrong kind or out of range keeps its default.
  static DeviceProfile fromValue(const Value& document);
  // Every field, over the members of `raw` (so members read by others survive a rewrite).
  Value toValue() const;
};

}  // namespace platform
