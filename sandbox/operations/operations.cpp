// The helpers the operation groups share.
#include "sandbox/operations/operations.h"

#include "platform/security/crypto.h"

namespace sandbox {

namespace ops {

// Upper-case digits fail too, so "AB12…" is refused even at 32 characters; the caller has to
// lower-case the hash first.
bool isMd5Hex(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool validAccountName(const std::string& s) {
  // The limits count bytes, not characters, so a name of eleven three-byte UTF-8 letters (33
  // bytes) is already too long.
  if (s.size() < 3 || s.size() > 32) return false;
  // Read as unsigned, bytes of UTF-8 letters are 0x80 and up and pass; as signed char they could
  // be negative and fail the control test.
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string digitsOnly(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

std::string randomDigits(std::size_t n) {
  std::string out;
  std::uint8_t b[32];
  while (out.size() < n) {
    platform::crypto::secureRandom(b, sizeof b);
    // Bytes from 250 up would make the low digits likelier.
    for (std::uint8_t x : b) {
      // The 250 accepted values give each digit 25 of them, so 137 becomes '7'.
      if (x < 250 && out.size() < n) out += static_cast<char>('0' + x % 10);
    }
  }
  return out;
}

std::string fillPlaceholders(std::string text,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  for (const auto& [from, to] : values) {
    // The search goes on behind the inserted value, so a value containing its own placeholder
    // cannot loop. A placeholder must not be empty.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace ops

}  // namespace sandbox
