// Colours from hexadecimal text, a lighter variant, and images from the resource bundle or of a
// single colour: the small conversions every SDK screen uses to turn table values into looks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/graphics.h"
#include "sdk/resources/record.h"

namespace sdk {

using platform::ui::Color;
using platform::ui::ImagePtr;

// The colour of a hexadecimal text, or none. Every "#" is dropped; then by length: 3 digits are
// R G B, 4 are A R G B (one digit each, doubled: "A" reads as "AA"), 6 are RR GG BB, 8 are
// AA RR GG BB. Alpha is 1 when the text gives none. Any other length, and any character that is
// not a hexadecimal digit, gives none. (The toolkit's Color::fromHex reads RRGGBBAA instead:
// table and server colours always come through here.)
std::optional<Color> colorFromHex(std::string_view text);
std::optional<Color> colorFromHex(const Text& text);

// Red, green and blue each raised by amount / 100 (kept within 0…1), alpha unchanged; none for
// no colour.
std::optional<Color> lighterColor(const std::optional<Color>& color, double amount);

// A 1 by 1 point image filled with the colour.
ImagePtr imageWithColor(const Color& color);

// The image of that name in the resource bundle (plain or scrambled), or none.
ImagePtr bundleImage(const Text& name);

// True when the whole text is letters from the ranges a-z and A-z (the second range takes in
// [ \ ] ^ _ and the backquote as well), at least one, then "://", then anything without white
// space: the test that tells an image address from a bundle image name.
bool looksLikeUrl(std::string_view text);
bool looksLikeUrl(const Text& text);

// The one length rule of account names and passwords, on the login pages and the password page
// alike: UTF-16 code units, as the phone's text fields count them (a character beyond the basic
// plane counts two; a byte that starts no UTF-8 sequence, or a cut one, counts one).
std::size_t credentialLength(std::string_view text);
// Shorter than the theme's `minCredentialLength`.
bool credentialTooShort(std::string_view text);

}  // namespace sdk
