/*
 * Derives language, region and time-zone answers from the current device profile on each call, and
 * does Unicode-aware searching and sorting with ICU. The identifier is built up in steps: first
 * preferred tag, its language part, then the region setting. A default-constructed TextCollator
 * takes that identifier once, so a later profile change does not reach an existing collator.
 */
#include "platform/device/locale.h"

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>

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
  // Without a separator the search gives npos and substr keeps the whole tag: "en" stays "en",
  // while "zh-Hans-CN" gives "zh".
  auto end = tag.find_first_of("-_");
  return std::string(tag.substr(0, end));
}

std::string Locale::languageCode() {
  std::string lang = languageOf(firstPreferredLanguage());
  return lang.empty() ? "en" : lang;
}

std::string Locale::identifier() {
  std::string region = regionCode();
  // The region comes from the profile's own setting, not from the tag: "ru-RU" with region "US"
  // gives "ru_US". An empty region leaves the bare language, without a trailing underscore.
  return region.empty() ? languageCode() : languageCode() + "_" + region;
}

std::string Locale::timeZoneName() {
  const std::string& tz = Environment::shared().profile().timeZone;
  return isBlank(std::string_view(tz)) ? "UTC" : tz;
}

namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

bool Locale::containsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  icu::UnicodeString hay = unicode(text), needle = unicode(part);
  // Both sides must be folded, as folding can change a text's length: "ß" becomes "ss", so it
  // matches "SS".
  hay.foldCase();
  needle.foldCase();
  return hay.indexOf(needle) >= 0;
}

struct TextCollator::Impl {
  std::unique_ptr<icu::Collator> collator;
};

TextCollator::TextCollator() : TextCollator(Locale::identifier()) {}

TextCollator::TextCollator(const std::string& localeIdentifier) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::createCanonical(localeIdentifier.c_str()), status));
  if (U_FAILURE(status) || !collator) return;  // compare falls back to case-folded code points
  // Secondary strength: base letters and accents decide, case does not.
  collator->setStrength(icu::Collator::SECONDARY);
  impl_->collator = std::move(collator);
}

TextCollator::~TextCollator() = default;

int TextCollator::compare(std::string_view a, std::string_view b) const {
  if (impl_->collator) {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r =
        impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                     icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) {
      // ICU's result values are -1, 0 and 1, so they serve directly as the sign that callers
      // expect.
      if (r != UCOL_EQUAL) return r;
      // Texts the locale sorts together (differing in case only) keep one order by their
      // bytes, so a sort gives the same list whatever order the texts came in.
      return a == b ? 0 : (a < b ? -1 : 1);
    }
  }
  // Reached when no collator could be made or the comparison itself failed. Code point order
  // places characters beyond U+FFFF after all others, which comparing UTF-16 units would not.
  icu::UnicodeString x = unicode(a), y = unicode(b);
  x.foldCase();
  y.foldCase();
  return x.compareCodePointOrder(y);
}

}  // namespace platform
