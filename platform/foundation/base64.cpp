/*
 * Converts between bytes and Base64 text, using one alphabet for encoding and a reverse table
 * derived from it at compile time for decoding. Encoding works in groups of three bytes, while
 * decoding streams six bits at a time through an accumulator, which is why it can do without
 * padding.
 */
#include "platform/foundation/base64.h"

#include <array>

namespace platform::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeReverse() {
  std::array<std::int8_t, 256> r{};
  // -1 marks characters outside the alphabet, since 0 is the real value of 'A'.
  for (auto& x : r) x = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return r;
}
constexpr auto kReverse = makeReverse();

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
}  // namespace

std::string encode(const std::uint8_t* data, std::size_t size) {
  // Written through a pointer into a sized string: the log file scrambles and encodes every
  // line, and per-character push_back was most of the cost.
  std::string out((size + 2) / 3 * 4, '\0');
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = kAlphabet[(n >> 6) & 63];
    *o++ = kAlphabet[n & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=": "M" becomes "TQ==",
  // "Ma" becomes "TWE=".
  if (std::size_t rest = size - i) {
    std::uint32_t n = std::uint32_t(data[i]) << 16;
    if (rest == 2) n |= std::uint32_t(data[i + 1]) << 8;
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    *o++ = '=';
  }
  return out;
}

std::optional<Bytes> decode(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::size_t pad = 0;
  while (!text.empty() && text.back() == '=' && pad < 2) {
    text.remove_suffix(1);
    ++pad;
  }
  // A single character left over carries only six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  // Padding may be left out, but when present it must complete the group of four: "TQ" and "TQ=="
  // pass, "TQ=" does not.
  if (pad && (text.size() + pad) % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = kReverse[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Old bits shift out of the top harmlessly, as fewer than eight pending bits are ever needed
    // from earlier characters. For "TQ", twelve bits yield one byte and the last four are dropped
    // unchecked.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace platform::base64
