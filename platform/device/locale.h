// The device's language, region and time-zone settings, as the device profile gives them
// (preferredLanguages, region, timeZone of device.json).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Locale {
 public:
  // Language tags in the player's order of preference ("ru-RU", "zh-Hans-CN", "en"); may be
  // empty when the profile lists none.
  static std::vector<std::string> preferredLanguages();
  // The first preferred language; empty when there is none.
  static std::string firstPreferredLanguage();
  // Two-letter region code of the current locale ("US").
  static std::string regionCode();
  // The language part of the first preferred language ("ru" for "ru-RU"); "en" when none.
  static std::string languageCode();
  // The current locale's identifier: language code, '_', region code ("ru_US").
  static std::string identifier();
  // IANA name of the device's time zone ("Europe/Moscow"); "UTC" when the profile names none.
  static std::string timeZoneName();

  // The language part of a tag: everything before the first '-' or '_'.
  static std::string languageOf(std::string_view tag);
};

}  // namespace platform
