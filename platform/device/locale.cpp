#include "platform/device/locale.h"

#include "platform/device/environment.h"
#include "platform/foundation/value.h"

namespace platform {

std::vector<std::string> Locale::preferredLanguages() {
  return Environment::shared().profile().preferredLanguages;
}

std::string Locale::firstPreferredLanguage() {
  const auto& langs = Environment::shared().profile().preferredLanguages;
  return langs.empty() ? std::string() : langs.front();
}

std::string Locale::regionCode() {
  return Environment::shared().profile().region;
}

std::string Locale::languageOf(std::string_view tag) {
  auto end = tag.find_first_of("-_");
  return std::string(tag.substr(0, end));
}

std::string Locale::languageCode() {
  std::string lang = languageOf(firstPreferredLanguage());
  return lang.empty() ? "en" : lang;
}

std::string Locale::identifier() {
  std::string region = regionCode();
  return region.empty() ? languageCode() : languageCode() + "_" + region;
}

std::string Locale::timeZoneName() {
  const std::string& tz = Environment::shared().profile().timeZone;
  return isBlank(std::string_view(tz)) ? "UTC" : tz;
}

}  // namespace platform
