/*
 * Turns packed request bodies into plain bytes and JSON into packed answers, and computes the
 * request signature. pack puts noise over header bytes that unpack later overwrites with fixed
 * ones, so the two must agree on the header layout. sign hashes the bytes exactly as given and
 * does not unpack them.
 */
#include "sandbox/envelope.h"

#include <zlib.h>

#include "platform/security/crypto.h"

namespace sandbox::envelope {

const char* describe(UnpackError e) {
  switch (e) {
    case UnpackError::None:
      return "no error";
    case UnpackError::Empty:
      return "empty body";
    case UnpackError::NotGzip:
      return "body is not a packed gzip stream";
    case UnpackError::Truncated:
      return "body ends before the gzip stream does";
    case UnpackError::TooLarge:
      return "inflated body is too large";
    case UnpackError::Corrupt:
      return "body is not valid deflate data";
  }
  return "unknown";
}

std::optional<Bytes> unpack(const Bytes& body, std::size_t maxInflated, UnpackError* error) {
  auto fail = [&](UnpackError e) -> std::optional<Bytes> {
    if (error) *error = e;
    return std::nullopt;
  };
  if (body.empty()) return fail(UnpackError::Empty);
  if (body.size() <= 8) return fail(UnpackError::NotGzip);
  Bytes in = body;
  static const std::uint8_t header[8] = {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0};
  // Flag byte 0 declares no optional header fields, so the deflate data starts at byte 10. Bytes 8
  // and 9 are kept as received.
  std::copy(header, header + 8, in.begin());

  z_stream zs{};
  // 15 is the largest window; adding 16 selects the gzip wrapper, so zlib also checks the
  // trailer's checksum and length.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return fail(UnpackError::Corrupt);
  Bytes out;
  std::uint8_t chunk[16384];
  zs.next_in = in.data();
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    std::size_t produced = sizeof chunk - zs.avail_out;
    // Tested before appending, so out never grows past the limit; output of exactly maxInflated
    // bytes is accepted.
    if (out.size() + produced > maxInflated) {
      inflateEnd(&zs);
      return fail(UnpackError::TooLarge);
    }
    out.insert(out.end(), chunk, chunk + produced);
    // No progress with all input used up means that the stream was cut short.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      inflateEnd(&zs);
      return fail(UnpackError::Truncated);
    }
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return fail(UnpackError::Corrupt);
  if (error) *error = UnpackError::None;
  return out;
}

Bytes pack(std::string_view json) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case, so a single deflate call can finish the stream.
  Bytes out(deflateBound(&zs, json.size()) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
  zs.avail_in = static_cast<uInt>(json.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (out.size() >= 9) {
    std::uint8_t noise[7];
    // Zeros do as well when no random bytes are available, since unpack ignores these positions.
    if (!platform::crypto::secureRandom(noise, sizeof noise)) std::fill(noise, noise + 7, 0);
    // Position 3 is left out: the flag byte stays 0.
    const int positions[7] = {0, 1, 2, 4, 5, 6, 7};
    for (int i = 0; i < 7; ++i) out[positions[i]] = noise[i];
  }
  return out;
}

std::string md5Hex(const Bytes& data) {
  return platform::crypto::hex(platform::crypto::md5(data));
}
std::string md5Hex(std::string_view text) {
  return platform::crypto::hex(platform::crypto::md5(text));
}

// The key is appended to the 32 hex characters of the inner digest, not to its 16 raw bytes.
std::string sign(const Bytes& body, std::string_view key) {
  std::string inner = md5Hex(body);
  inner.append(key);
  return md5Hex(std::string_view(inner));
}

// Differences are collected without an early exit, so the time does not show where two equally
// long texts first differ.
bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace sandbox::envelope
