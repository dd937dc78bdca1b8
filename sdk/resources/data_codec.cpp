#include "sdk/resources/data_codec.h"

#include <zlib.h>

#include <cmath>
#include <random>

#include "platform/security/crypto.h"

namespace sdk {

namespace {
constexpr std::size_t kGzipGrowth = 16384;
constexpr std::uint8_t kRestoredHeader[8] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};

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

std::optional<Bytes> DataCodec::gunzip(const Bytes& data) {
  if (data.empty() || !isGzip(data)) return data;
  z_stream zs{};
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  if (inflateInit2(&zs, 47) != Z_OK) return std::nullopt;
  Bytes out;
  const std::size_t growth = data.size() / 2;
  int status;
  do {
    if (zs.total_out >= out.size()) out.resize(out.size() + growth);
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    status = inflate(&zs, Z_SYNC_FLUSH);
  } while (status == Z_OK);
  bool ended = inflateEnd(&zs) == Z_OK;
  // A body that stops before the stream's end is unreadable, not a shorter body.
  if (status != Z_STREAM_END || !ended) return std::nullopt;
  out.resize(zs.total_out);
  return out;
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
