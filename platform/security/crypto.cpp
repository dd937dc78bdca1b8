/*
 * Wraps OpenSSL's digest, HMAC and random calls in one-shot functions, and builds hex text and
 * random UUIDs on top; no state is kept between calls.
 */
#include "platform/security/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>

namespace platform::crypto {

Md5Digest md5(const std::uint8_t* data, std::size_t size) {
  Md5Digest out{};
  unsigned int len = 0;
  EVP_Digest(data, size, out.data(), &len, EVP_md5(), nullptr);
  return out;
}

std::string hex(const std::uint8_t* data, std::size_t size) {
  static const char* kHex = "0123456789abcdef";
  std::string s(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first: 0x3A becomes "3a".
    s[2 * i] = kHex[data[i] >> 4];
    s[2 * i + 1] = kHex[data[i] & 15];
  }
  return s;
}

std::array<std::uint8_t, 32> hmacSha256(std::string_view key, const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, size, out.data(), &len);
  return out;
}

bool secureRandom(std::uint8_t* out, std::size_t size) {
  // An empty request succeeds without asking the generator; RAND_bytes returns 1 on success, so
  // any other value counts as failure.
  return size == 0 || RAND_bytes(out, static_cast<int>(size)) == 1;
}

std::optional<Bytes> secureRandomBytes(std::size_t size) {
  Bytes b(size);
  if (!secureRandom(b.data(), size)) return std::nullopt;
  return b;
}

std::string uuidString() {
  std::uint8_t b[16] = {};
  secureRandom(b, sizeof b);
  // Sets the version nibble to 4 and then the top two variant bits to binary 10: 0xAB in byte 6
  // becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  char s[37];
  std::snprintf(s, sizeof s, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return s;
}

}  // namespace platform::crypto
