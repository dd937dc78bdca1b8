// Standard Base64 (RFC 4648 alphabet with padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform::base64 {

std::string encode(const std::uint8_t* data, std::size_t size);
inline std::string encode(const Bytes& b) {
  return encode(b.data(), b.size());
}
inline std::string encode(std::string_view s) {
  return encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
// Absent on any character outside the alphabet or a bad length. Padding is optional;
// surrounding spaces and line breaks are ignored.
std::optional<Bytes> decode(std::string_view text);

}  // namespace platform::base64
