// Cryptographic primitives on OpenSSL's libcrypto.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform::crypto {

using Md5Digest = std::array<std::uint8_t, 16>;

Md5Digest md5(const std::uint8_t* data, std::size_t size);
inline Md5Digest md5(const Bytes& b) {
  return md5(b.data(), b.size());
}
inline Md5Digest md5(std::string_view s) {
  return md5(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
// Lower-case hex of any bytes.
std::string hex(const std::uint8_t* data, std::size_t size);
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
  return hex(a.data(), N);
}

// HMAC-SHA256 (store receipts).
std::array<std::uint8_t, 32> hmacSha256(std::string_view key, const std::uint8_t* data, std::size_t size);

// The system's secure random source; false when it fails.
bool secureRandom(std::uint8_t* out, std::size_t size);
std::optional<Bytes> secureRandomBytes(std::size_t size);
// A random (version 4) UUID in upper-case 8-4-4-4-12 form, as the phone platform prints them.
std::string uuidString();

}  // namespace platform::crypto
