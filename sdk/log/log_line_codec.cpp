#include "sdk/log/log_line_codec.h"

#include <cstring>

#include "platform/foundation/base64.h"
#include "platform/foundation/utf8.h"
#include "platform/security/crypto.h"
#include "sdk/resources/data_codec.h"

namespace sdk::logcodec {

namespace {
// Keys are drawn from the secure random source a few hundred at a time: a call to the source
// costs more than scrambling a line, and every line still gets 16 bytes no other line uses.
struct KeyPool {
  std::uint8_t bytes[4096];
  std::size_t used = sizeof bytes;
  bool next(std::uint8_t* key) {
    if (used + 16 > sizeof bytes) {
      if (!platform::crypto::secureRandom(bytes, sizeof bytes)) return false;
      used = 0;
    }
    std::memcpy(key, bytes + used, 16);
    std::memset(bytes + used, 0, 16);  // a key once handed out is not kept
    used += 16;
    return true;
  }
};
}  // namespace

std::optional<std::string> encodeLine(std::string_view line) {
  if (line.empty()) return platform::base64::encode(Bytes{});  // what the codec's scramble gives
  thread_local KeyPool pool;
  // The codec's scramble, with the key from the pool: the 16 key bytes, then each byte XOR
  // key[i mod 16].
  Bytes out(line.size() + 16);
  if (!pool.next(out.data())) return std::nullopt;
  for (std::size_t i = 0; i < line.size(); ++i)
    out[16 + i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(line[i]) ^ out[i % 16]);
  return platform::base64::encode(out);
}

std::optional<std::string> decodeLine(std::string_view stored) {
  auto raw = platform::base64::decode(stored);
  // A stored line always carries its 16-byte key; anything shorter is not ours.
  if (!raw || raw->size() < 16) return std::nullopt;
  std::string text = textOf(DataCodec::unscramble(*raw));
  if (!isValidUtf8(text)) return std::nullopt;
  return text;
}

bool isValidUtf8(std::string_view s) {
  return platform::utf8::isValid(s);
}

}  // namespace sdk::logcodec
