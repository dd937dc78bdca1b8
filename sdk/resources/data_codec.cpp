#include "sdk/resources/data_codec.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>

#include "platform/security/crypto.h"

namespace sdk {

namespace {
constexpr std::size_t kGzipGrowth = 16384;
constexpr std::uint8_t kRestoredHeader[8] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};

std::atomic<std::size_t> gInflateLimit{DataCodec::kDefaultInflateLimit};

enum class Inflated { Ended, NotGzip, Damaged, TooLarge, TimedOut, NoStream };

// Inflation as the body format has it (output grown by half the input length, a sync flush per
// call), stopped as soon as the output would pass `limit` or the deadline has passed: a few
// kilobytes of zeros can claim gigabytes, and nothing may be allocated or spent beyond the bound.
// A body that stops before the stream's end is unreadable, not a shorter body.
Inflated inflateBounded(const Bytes& data, std::size_t limit, DataCodec::Deadline deadline, Bytes& out) {
  if (data.empty() || !DataCodec::isGzip(data)) return Inflated::NotGzip;
  z_stream zs{};
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  if (inflateInit2(&zs, 47) != Z_OK) return Inflated::NoStream;
  out.clear();
  const std::size_t growth = std::max<std::size_t>(data.size() / 2, 1);
  // One byte of room past the limit tells a body of exactly `limit` bytes from a longer one.
  const std::size_t room = limit == SIZE_MAX ? limit : limit + 1;
  Inflated outcome = Inflated::Damaged;
  int status;
  do {
    if (std::chrono::steady_clock::now() >= deadline) {
      outcome = Inflated::TimedOut;
      status = Z_OK;
      break;
    }
    if (zs.total_out >= out.size()) {
      if (out.size() >= room) {
        outcome = Inflated::TooLarge;
        status = Z_OK;
        break;
      }
      out.resize(out.size() + std::min(growth, room - out.size()));
    }
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - zs.total_out, UINT32_MAX));
    status = inflate(&zs, Z_SYNC_FLUSH);
  } while (status == Z_OK);
  bool ended = inflateEnd(&zs) == Z_OK;
  if (status == Z_STREAM_END && ended) {
    if (zs.total_out > limit) return Inflated::TooLarge;
    out.resize(zs.total_out);
    return Inflated::Ended;
  }
  out.clear();
  out.shrink_to_fit();
  return outcome;
}

void randomBytes(std::uint8_t* out, std::size_t n) {
  if (platform::crypto::secureRandom(out, n)) return;
  // The header bytes only hide the gzip magic; any random source will do when the secure one fails.
  std::random_device rd;
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(rd());
}
}  // namespace

std::string DataCodec::md5Hex(const Bytes& data) {
  return platform::crypto::hex(platform::crypto::md5(data));
}

std::string DataCodec::md5Hex(std::string_view text) {
  return platform::crypto::hex(platform::crypto::md5(text));
}

std::string DataCodec::signWith(const Bytes& data, std::string_view text) {
  std::string combined = md5Hex(data);
  combined.append(text);
  return md5Hex(std::string_view(combined));
}

bool DataCodec::isGzip(const Bytes& data) {
  return data.size() > 1 && data[0] == 0x1F && data[1] == 0x8B;
}

std::optional<Bytes> DataCodec::gzipWithLevel(const Bytes& data, double level) {
  if (data.empty() || isGzip(data)) return data;
  int zlevel = level < 0 ? Z_DEFAULT_COMPRESSION : static_cast<int>(std::lround(level * 9));
  z_stream zs{};
  if (deflateInit2(&zs, zlevel, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  Bytes out(kGzipGrowth);
  do {
    if (zs.total_out >= out.size()) out.resize(out.size() + kGzipGrowth);
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    deflate(&zs, Z_FINISH);
  } while (zs.avail_out == 0);
  deflateEnd(&zs);
  out.resize(zs.total_out);
  return out;
}

std::optional<Bytes> DataCodec::gzip(const Bytes& data) {
  return gzipWithLevel(data, -1);
}

std::size_t DataCodec::inflateLimit() {
  return gInflateLimit.load(std::memory_order_relaxed);
}

void DataCodec::setInflateLimit(std::size_t bytes) {
  gInflateLimit.store(bytes == 0 ? kDefaultInflateLimit : bytes, std::memory_order_relaxed);
}

std::optional<Bytes> DataCodec::gunzip(const Bytes& data) {
  return gunzip(data, inflateLimit(), Deadline::max());
}

std::optional<Bytes> DataCodec::gunzip(const Bytes& data, std::size_t limit, Deadline deadline) {
  Bytes out;
  switch (inflateBounded(data, limit, deadline, out)) {
    case Inflated::Ended:
      return out;
    case Inflated::NotGzip:
      return data;
    default:
      return std::nullopt;
  }
}

std::optional<Bytes> DataCodec::gzipAndScrambleHeader(const Bytes& data) {
  auto packed = gzip(data);
  if (!packed) return std::nullopt;
  if (packed->size() > 8) {
    std::uint8_t r[7];
    randomBytes(r, sizeof r);
    static constexpr int kIndexes[7] = {0, 1, 2, 4, 5, 6, 7};
    for (int i = 0; i < 7; ++i) (*packed)[kIndexes[i]] = r[i];
  }
  return packed;
}

std::optional<Bytes> DataCodec::restoreHeaderAndGunzip(const Bytes& data) {
  Bytes copy = data;
  if (copy.size() > 8) std::copy(std::begin(kRestoredHeader), std::end(kRestoredHeader), copy.begin());
  return gunzip(copy);
}

std::optional<Bytes> DataCodec::packBody(const Bytes& data) {
  return gzipAndScrambleHeader(data);
}

Bytes DataCodec::unpackBody(const Bytes& data) {
  auto inflated = restoreHeaderAndGunzip(data);
  return inflated ? std::move(*inflated) : data;
}

std::optional<Bytes> DataCodec::unpackAnswer(const Bytes& data, Deadline deadline) {
  Bytes copy = data;
  if (copy.size() > 8) std::copy(std::begin(kRestoredHeader), std::end(kRestoredHeader), copy.begin());
  Bytes out;
  switch (inflateBounded(copy, inflateLimit(), deadline, out)) {
    case Inflated::Ended:
      return out;
    case Inflated::TooLarge:
    case Inflated::TimedOut:
      return std::nullopt;
    default:
      // Plain JSON, or a damaged stream: parsed as it came, like unpackBody.
      return data;
  }
}

std::optional<Bytes> DataCodec::scramble(const Bytes& data) {
  if (data.empty()) return Bytes{};
  std::uint8_t key[16];
  if (!platform::crypto::secureRandom(key, sizeof key)) return std::nullopt;
  Bytes out(data.size() + 16);
  std::copy(std::begin(key), std::end(key), out.begin());
  for (std::size_t i = 0; i < data.size(); ++i) out[16 + i] = data[i] ^ key[i % 16];
  return out;
}

Bytes DataCodec::unscramble(const Bytes& data) {
  if (data.size() <= 16) return {};
  Bytes out(data.size() - 16);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = data[16 + i] ^ data[i % 16];
  return out;
}

Value DataCodec::unscrambleJson(const std::optional<Bytes>& data) {
  if (!data) return Value();
  Value v = Value::parseJson(unscramble(*data));
  if (v.isError()) return Value();
  return v;
}

platform::graphics::ImagePtr DataCodec::unscrambleImage(const std::optional<Bytes>& data) {
  if (!data) return nullptr;
  return platform::graphics::Image::fromBytes(unscramble(*data));
}

}  // namespace sdk
