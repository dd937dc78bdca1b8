// Every byte-level transform of the SDK: MD5, the request signature, gzip and gunzip, the
// header-scrambled body format, and the 16-byte-key scrambling of bundle files and log lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"
#include "platform/graphics/image.h"

namespace sdk {

using platform::Bytes;
using platform::Value;

inline Bytes bytesOf(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
inline std::string textOf(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

struct DataCodec {
  // The most bytes one gzip body may inflate to, for every reader of gzip data (server answers,
  // bundle data): far above any real answer, so that only a bomb meets it. The string table's
  // maxInflatedBytes replaces it when positive (see docs/bundle.md); setInflateLimit is for
  // the SDK's own code and tests (0 restores the default).
  static constexpr std::size_t kDefaultInflateLimit = std::size_t{32} << 20;
  static std::size_t inflateLimit();
  static void setInflateLimit(std::size_t bytes);
  // When inflation must give up (a steady-clock time: it bounds real work, not virtual time).
  using Deadline = std::chrono::steady_clock::time_point;

  // 32 lower-case hex digits of the MD5 of the bytes.
  static std::string md5Hex(const Bytes& data);
  static std::string md5Hex(std::string_view text);
  // md5Hex of (md5Hex(data) followed by text): the request signature.
  static std::string signWith(const Bytes& data, std::string_view text);

  // level: 0 to 1, negative for the library default. Empty input and input that is gzip
  // already come back unchanged; absent when the stream cannot be set up.
  static std::optional<Bytes> gzipWithLevel(const Bytes& data, double level);
  static std::optional<Bytes> gzip(const Bytes& data);
  // Not gzip: unchanged. A body that does not reach the stream's end, or that would inflate
  // past inflateLimit(): absent.
  static std::optional<Bytes> gunzip(const Bytes& data);
  // The same within `limit` output bytes and before `deadline`.
  static std::optional<Bytes> gunzip(const Bytes& data, std::size_t limit, Deadline deadline);
  static bool isGzip(const Bytes& data);

  // The transport format: gzip with bytes 0-2 and 4-7 randomised, and back.
  static std::optional<Bytes> gzipAndScrambleHeader(const Bytes& data);
  static std::optional<Bytes> restoreHeaderAndGunzip(const Bytes& data);

  // The request and answer bodies: packBody is gzipAndScrambleHeader; unpackBody restores the
  // header and inflates, answering the input unchanged when it does not inflate (plain JSON).
  static std::optional<Bytes> packBody(const Bytes& data);
  static Bytes unpackBody(const Bytes& data);
  // unpackBody for an answer that must be read before `deadline`: absent (an unreadable answer)
  // when it would inflate past inflateLimit() or the deadline passes while inflating.
  static std::optional<Bytes> unpackAnswer(const Bytes& data, Deadline deadline);
  static std::string md5HexText(std::string_view text) { return md5Hex(text); }

  // 16 random key bytes followed by data[i] XOR key[i mod 16]; absent without a random source.
  static std::optional<Bytes> scramble(const Bytes& data);
  static Bytes unscramble(const Bytes& data);
  // JSON of the unscrambled bytes; absent (an absent Value) on any failure.
  static Value unscrambleJson(const std::optional<Bytes>& data);
  // The image in the unscrambled bytes; absent when they are not one.
  static platform::graphics::ImagePtr unscrambleImage(const std::optional<Bytes>& data);
};

}  // namespace sdk
