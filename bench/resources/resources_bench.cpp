// Each pair measures our code against a baseline of the same work in the same run; compare the
// ratios, not the absolute times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "sdk/resources/data_codec.h"
#include "sdk/resources/record_mapping.h"

namespace {

using namespace sdk;

// Builds an object of at least size bytes. The length is tested before each pair is added, so the
// text overshoots by no more than one pair and the closing lines. Pair 3 reads "key3" : "value
// 23757".
std::string requestJson(std::size_t size) {
  std::string s = "{\n";
  for (int i = 0; s.size() < size; ++i)
    s += "  \"key" + std::to_string(i) + "\" : \"value " + std::to_string(i * 7919) + "\",\n";
  // Every pair above ends in a comma; this last member without one keeps the JSON valid, even when
  // size is so small that the loop adds nothing.
  s += "  \"end\" : 1\n}";
  return s;
}

// Both benchmarks of the pair take the same bytes from here, and they do so before their loops, so
// building the text is not timed.
const Bytes& request4k() {
  static const Bytes b = bytesOf(requestJson(4096));
  return b;
}

// One iteration runs the whole chain: the signature is made over the packed bytes, and the same
// packed bytes are then unpacked again.
void BM_PackSignUnpack(benchmark::State& state) {
  const Bytes& in = request4k();
  for (auto _ : state) {
    auto packed = DataCodec::packBody(in);
    auto sign = DataCodec::signWith(*packed, "0123456789abcdef0123456789abcdef");
    auto back = DataCodec::unpackBody(*packed);
    benchmark::DoNotOptimize(sign);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_PackSignUnpack);

// The same chain by direct library calls: deflate, MD5 as hex, a second MD5 with the key appended,
// inflate. Keep the input, the key and the compression settings in step with the codec, or the
// ratio loses its meaning.
void BM_BaselineZlibMd5(benchmark::State& state) {
  const Bytes& in = request4k();
  for (auto _ : state) {
    z_stream zs{};
    // Window bits 31 are 15 for the largest window plus 16 for a gzip header and trailer.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // Z_FINISH completes in one call only if the whole result fits. The input is little over 4
    // KiB, so 16 KiB is ample; a larger input needs a larger buffer here.
    Bytes out(16384);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer to the bytes produced, so that the digest and inflate do not read the unused
    // rest.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    unsigned char d[16];
    EVP_Digest(out.data(), out.size(), d, nullptr, EVP_md5(), nullptr);
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (unsigned char c : d) {
      // High half first, in lower case: the byte 0x3a becomes "3a", and 16 bytes become 32
      // characters.
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    hex += "0123456789abcdef0123456789abcdef";
    // Hashes 64 characters, the 32 hex digits and the 32 of the key. Writing over d is fine, as
    // the first digest already lives on in hex.
    EVP_Digest(hex.data(), hex.size(), d, nullptr, EVP_md5(), nullptr);
    z_stream is{};
    // Window bits 47 are 15 plus 32, which lets zlib detect a gzip or zlib header by itself.
    inflateInit2(&is, 47);
    // The restored data is exactly as long as in, so twice that size lets a single inflate call
    // finish.
    Bytes back(in.size() * 2);
    is.next_in = out.data();
    is.avail_in = static_cast<uInt>(out.size());
    is.next_out = back.data();
    is.avail_out = static_cast<uInt>(back.size());
    inflate(&is, Z_FINISH);
    back.resize(is.total_out);
    inflateEnd(&is);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_BaselineZlibMd5);

// 200 users that mix strings, integers, fractions, booleans, null, an array and a nested object,
// so the parsers meet each kind of value. User 3 has id "100003", level 3, score 3.750000 and vip
// false, as vip is false for multiples of 3.
const std::string& jsonText() {
  static const std::string s = [] {
    std::string t = "{\"users\":[";
    for (int i = 0; i < 200; ++i) {
      if (i) t += ",";
      t += "{\"id\":\"" + std::to_string(100000 + i) + "\",\"name\":\"player" + std::to_string(i) +
           "\",\"level\":" + std::to_string(i % 90) + ",\"score\":" + std::to_string(i * 1.25) +
           ",\"vip\":" + (i % 3 ? "true" : "false") +
           ",\"tags\":[\"a\",\"b\",null],\"extra\":{\"zone\":\"eu\"}}";
    }
    return t + "]}";
  }();
  return s;
}

void BM_ParseJsonValue(benchmark::State& state) {
  // The parsed value is a temporary that dies at the end of the statement, so releasing the tree
  // is part of the time, as it is in the baseline.
  for (auto _ : state) benchmark::DoNotOptimize(platform::Value::parseJson(jsonText()));
}
BENCHMARK(BM_ParseJsonValue);

void BM_BaselineNlohmannParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(jsonText()));
}
BENCHMARK(BM_BaselineNlohmannParse);

// A record of twelve fields in text, integer and boolean form. kKeyMapEntry has to equal the key
// in accountMaps, because the renames are found under that name.
struct Account : RecordOf<Account> {
  static constexpr const char* kTypeName = "BenchAccount";
  static constexpr const char* kKeyMapEntry = "keyMapBenchAccount";
  Text userId, name, password, token, phone, lastLoginTime;
  std::int64_t loginType = 0;
  bool isNewAccount = false, facebookBound = false, vkBound = false;
  Text facebookUserId, vkUserId;
  // Ties each property name to its member. These names are also the left-hand side of the key map,
  // so a name changed here must change there too.
  static void describe(Fields<Account>& f) {
    f.add("userId", &Account::userId).add("name", &Account::name).add("password", &Account::password);
    f.add("token", &Account::token)
        .add("phone", &Account::phone)
        .add("lastLoginTime", &Account::lastLoginTime);
    f.add("loginType", &Account::loginType).add("isNewAccount", &Account::isNewAccount);
    f.add("facebookBound", &Account::facebookBound).add("vkBound", &Account::vkBound);
    f.add("facebookUserId", &Account::facebookUserId).add("vkUserId", &Account::vkUserId);
  }
};

// Maps property names to JSON keys for the six fields whose names differ; the other six appear in
// the JSON under their own names.
const platform::Dict& accountMaps() {
  static const platform::Dict d{
      {"keyMapBenchAccount", platform::Value(platform::Dict{{"userId", "id"},
                                                            {"lastLoginTime", "last_login"},
                                                            {"loginType", "login_type"},
                                                            {"isNewAccount", "is_new"},
                                                            {"facebookBound", "fb_bound"},
                                                            {"vkBound", "vk_bound"}})}};
  return d;
}

// Holds a value for each field of Account, plus "unused", which no field claims. vk_bound is the
// text "0" rather than a boolean, so the conversion from text is exercised as well.
const platform::Value& accountJson() {
  static const platform::Value v(platform::Dict{{"id", "100042"},
                                                {"name", "player42"},
                                                {"password", "5f933566e6a228758725650790720349"},
                                                {"token", "tok-abcdef0123456789"},
                                                {"phone", "+7 900 000 00 00"},
                                                {"last_login", "1718000000"},
                                                {"login_type", 2},
                                                {"is_new", false},
                                                {"fb_bound", true},
                                                {"vk_bound", "0"},
                                                {"facebookUserId", "fb-1"},
                                                {"vkUserId", "vk-1"},
                                                {"unused", "x"}});
  return v;
}

void BM_FromDictionary(benchmark::State& state) {
  // The source is set for the mapping as a whole, not for one call, so it is installed before the
  // loop and cleared after it to keep these maps from later users.
  mapping::setKeyMapSource([](std::string_view n) { return accountMaps()[n].dict(); });
  for (auto _ : state) benchmark::DoNotOptimize(mapping::fromDictionary<Account>(accountJson()));
  mapping::setKeyMapSource({});
}
BENCHMARK(BM_FromDictionary);

// Fills the same record by hand. The renamed keys are still looked up in the key map in each
// iteration, so the baseline pays for the renaming too.
void BM_BaselineHandExtraction(benchmark::State& state) {
  const platform::Dict& km = *accountMaps()["keyMapBenchAccount"].dict();
  for (auto _ : state) {
    const platform::Value& d = accountJson();
    auto a = std::make_shared<Account>();
    auto text = [&](Text& out, const char* key) {
      // A value without text leaves the member as it was.
      if (auto t = d[key].text()) out = *t;
    };
    text(a->userId, km["userId"].text()->c_str());
    text(a->name, "name");
    text(a->password, "password");
    text(a->token, "token");
    text(a->phone, "phone");
    text(a->lastLoginTime, km["lastLoginTime"].text()->c_str());
    a->loginType = d[*km["loginType"].text()].intOr();
    a->isNewAccount = d[*km["isNewAccount"].text()].boolOr();
    a->facebookBound = d[*km["facebookBound"].text()].boolOr();
    // Text counts as true only if it begins with '1', so the "0" of the sample gives false; any
    // other kind goes through boolOr. front() requires the text not to be empty.
    a->vkBound = d[*km["vkBound"].text()].isText() ? d[*km["vkBound"].text()].text()->front() == '1'
                                                   : d[*km["vkBound"].text()].boolOr();
    text(a->facebookUserId, "facebookUserId");
    text(a->vkUserId, "vkUserId");
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_BaselineHandExtraction);

}  // namespace

BENCHMARK_MAIN();
