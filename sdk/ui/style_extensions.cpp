/*
 * Turns table and server text into values the screens can use: colours, images, and answers about
 * addresses and credential lengths. Text that does not qualify gives no colour or a plain false,
 * so callers need no error path. The functions keep no state of their own. The address test walks
 * UTF-8 one sequence at a time, and the credential count measures UTF-16 units from the same kind
 * of bytes; the credential limit comes from the cached theme table of the style factory.
 */
#include "sdk/ui/style_extensions.h"

#include <algorithm>
#include <cstdint>

#include "platform/foundation/utf8.h"
#include "sdk/resources/resource_loader.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

namespace {

// The -1 answer has to be caught before any arithmetic: colorFromHex checks all its digits first,
// since the channel formulas would quietly accept a negative value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// White space as regular expressions read \s: tab, line feed, form feed, carriage return and
// the Unicode separators (spaces, the line and the paragraph separator).
bool isRegexSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Does no checking of its own: `len` must be the sequence's real length, 1 to 4, and all its bytes
// must lie inside `s`. The bytes E3 80 80 give 3 << 12 = 0x3000, the ideographic space.
char32_t decodeAt(std::string_view s, std::size_t at, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 |
             (b(3) & 0x3F);
  }
}

}  // namespace

// "F80" gives red 15 * 17 = 255, green 8 * 17 = 136 and blue 0, each divided by 255. "#80FF0000"
// puts alpha first: 128 / 255, about 0.5, then full red.
std::optional<Color> colorFromHex(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != '#') digits.push_back(c);
  for (char c : digits)
    if (hexDigit(c) < 0) return std::nullopt;
  auto one = [&](std::size_t i) { return (hexDigit(digits[i]) * 17) / 255.0; };  // "A" reads as "AA"
  auto two = [&](std::size_t i) { return (hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])) / 255.0; };
  switch (digits.size()) {
    case 3:
      return Color{one(0), one(1), one(2), 1};
    case 4:
      return Color{one(1), one(2), one(3), one(0)};
    case 6:
      return Color{two(0), two(2), two(4), 1};
    case 8:
      return Color{two(2), two(4), two(6), two(0)};
    default:
      return std::nullopt;  // also the empty text
  }
}

std::optional<Color> colorFromHex(const Text& text) {
  if (!text) return std::nullopt;
  return colorFromHex(std::string_view(*text));
}

std::optional<Color> lighterColor(const std::optional<Color>& color, double amount) {
  if (!color) return std::nullopt;
  // With an amount of 20, 0.5 becomes 0.7 and 0.9 stops at 1. A negative amount darkens.
  auto up = [&](double v) { return std::clamp(v + amount / 100.0, 0.0, 1.0); };
  return Color{up(color->r), up(color->g), up(color->b), color->a};
}

ImagePtr imageWithColor(const Color& color) {
  return platform::ui::Image::solidColor(color, {1, 1}, 1);
}

ImagePtr bundleImage(const Text& name) {
  return ResourceLoader::bundleImage(name);
}

bool looksLikeUrl(std::string_view text) {
  std::size_t i = 0;
  // [a-zA-z]+ : 'A'..'z' covers the upper-case letters, [ \ ] ^ _ ` and the lower-case ones.
  while (i < text.size() && text[i] >= 'A' && text[i] <= 'z') ++i;
  if (i == 0 || text.substr(i, 3) != "://") return false;
  for (i += 3; i < text.size();) {
    std::size_t len = platform::utf8::sequenceLength(text, i);
    if (len == 0) return false;  // not text at all
    if (isRegexSpace(decodeAt(text, i, len))) return false;
    i += len;
  }
  return true;
}

bool looksLikeUrl(const Text& text) {
  return text && looksLikeUrl(std::string_view(*text));
}

std::size_t credentialLength(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 1;
    // A sequence cut off by the end of the text is counted byte by byte, which also keeps `i` from
    // running past the end.
    if (i + length > text.size()) length = 1;
    // Characters beyond the basic plane take a surrogate pair.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

bool credentialTooShort(std::string_view text) {
  return static_cast<std::int64_t>(credentialLength(text)) < StyleFactory::uiTheme()->minCredentialLength;
}

}  // namespace sdk
