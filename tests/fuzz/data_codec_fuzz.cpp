// Bodies and bundle files from outside go through the data codec: gzip (plain and with the
// scrambled header) and the 16-byte-key scramble. None of these may crash on broken input, and
// what the codec writes it must read back.
#include <cstdint>

#include "sdk/resources/data_codec.h"
#include "tests/fuzz/fuzz_check.h"

using sdk::Bytes;
using sdk::DataCodec;
using sdk::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes input(data, data + size);

  auto inflated = DataCodec::gunzip(input);
  if (!DataCodec::isGzip(input)) FUZZ_CHECK(inflated && *inflated == input);
  (void)DataCodec::restoreHeaderAndGunzip(input);
  (void)DataCodec::unpackBody(input);

  Bytes plain = DataCodec::unscramble(input);
  FUZZ_CHECK(plain.size() == (size > 16 ? size - 16 : 0));
  Value json = DataCodec::unscrambleJson(input);
  FUZZ_CHECK(!json.isError());
  (void)DataCodec::unscrambleImage(input);

  // Round trips of what the codec itself writes.
  if (!DataCodec::isGzip(input)) {
    auto packed = DataCodec::gzip(input);
    FUZZ_CHECK(packed);
    auto back = DataCodec::gunzip(*packed);
    FUZZ_CHECK(back && *back == input);
    auto body = DataCodec::packBody(input);
    FUZZ_CHECK(body);
    FUZZ_CHECK(DataCodec::unpackBody(*body) == input);
  }
  auto scrambled = DataCodec::scramble(input);
  FUZZ_CHECK(scrambled);
  FUZZ_CHECK(DataCodec::unscramble(*scrambled) == input);
  return 0;
}
