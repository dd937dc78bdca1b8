// The device's language, region and time-zone settings, as the device profile gives them
// (preferredLanguages, region, timeZone of device.json).
#pragma once

#include <memory>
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

  // Whether `text` contains `part`, ignoring case (Unicode case folding, so "Ä" finds "ä" and
  // "STRASSE" finds "straße"). An empty part is in every text.
  static bool containsIgnoringCase(std::string_view text, std::string_view part);
};

// Orders UTF-8 texts as a locale sorts them, ignoring case (accents and other marks still
// count): "Réunion" before "Russia", "apple" beside "Apple". Texts the locale sorts together
// (differing in case only) are ordered by their bytes, so the order is total. One collator
// serves one thread: make one per sort rather than sharing it.
class TextCollator {
 public:
  // The current locale's order (Locale::identifier()).
  TextCollator();
  // The order of a locale identifier such as "tr_TR" or "en".
  explicit TextCollator(const std::string& localeIdentifier);
  ~TextCollator();
  TextCollator(const TextCollator&) = delete;
  TextCollator& operator=(const TextCollator&) = delete;

  // Negative, zero or positive as `a` sorts before, is, or sorts after `b`.
  int compare(std::string_view a, std::string_view b) const;
  bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
