// UTF-8 well-formedness, shared by everything that must not pass broken text on (JSON writing,
// URL decoding, log line decoding).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::utf8 {

// Length of the well-formed sequence that starts at `at` (1 to 4), or 0 when the bytes there
// are not UTF-8 (a stray continuation byte, a truncated sequence, an overlong form, a surrogate,
// a code point past U+10FFFF).
std::size_t sequenceLength(std::string_view text, std::size_t at);
bool isValid(std::string_view text);

}  // namespace platform::utf8
