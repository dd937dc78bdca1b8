/*
 * Checks the byte-level codec: MD5 text and signatures, keyed scrambling, gzip, and the packed
 * form whose gzip header is scrambled. Most cases pack generated bytes, unpack them and compare
 * with the input, then feed short, cut or oversized data to pin down whether a reader answers with
 * nothing or hands its input back. The inflate limit is shared state read through static calls, so
 * the tests that lower it run in a fixture that puts the old value back.
 */
#include "sdk/resources/data_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "platform/foundation/files.h"
#include "tests/support/testing.h"

namespace {

using platform::Bytes;
using sdk::bytesOf;
using sdk::DataCodec;
using sdk::textOf;

// Repeatable bytes from 0 to 250 that depend on the index alone, so a failure can be reproduced.
// Index 0 gives 0, and index 13 gives 91 + 1 = 92.
Bytes sampleBytes(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + i / 13) % 251);
  return b;
}

TEST(DataCodec, Md5MatchesRfc1321Vectors) {
  struct Case {
    const char* in;
    const char* hex;
  };
  for (auto c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                 {"a", "0cc175b9c0f1b6a831c399e269772661"},
                 {"abc", "900150983cd24fb0d6963f7d28e17f72"},
                 {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                 {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                  "d174ab98d277d9f5a5611c2c9f419d9f"},
                 {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
                  "57edf4a22be3c955ac49da2e2107b67a"}}) {
    // Both overloads, bytes and text, must give the same lowercase hex.
    EXPECT_EQ(DataCodec::md5Hex(bytesOf(c.in)), c.hex);
    EXPECT_EQ(DataCodec::md5Hex(std::string_view(c.in)), c.hex);
  }
  // The signature is the MD5 of the data's MD5 text followed by the key.
  EXPECT_EQ(DataCodec::signWith(bytesOf("abc"), "key"),
            DataCodec::md5Hex(std::string_view("900150983cd24fb0d6963f7d28e17f72key")));
}

// The result carries 16 extra bytes, so 100 bytes become 116. Two runs over equal input must
// differ, which means callers cannot compare scrambled data to find out whether the contents
// match.
TEST(DataCodec, ScrambleRoundTripsAndDiffers) {
  Bytes in = sampleBytes(100);
  auto a = DataCodec::scramble(in), b = DataCodec::scramble(in);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), in.size() + 16);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(DataCodec::unscramble(*a), in);
  // Empty input stays empty instead of becoming a lone 16-byte key.
  EXPECT_EQ(DataCodec::scramble({}), Bytes{});
}

// The first 16 bytes are the key and the rest is data. With 15 or 16 bytes no data is left, so the
// result is empty. With 17, the one data byte is XORed with key[0], which is 0 here, giving 0x5A.
TEST(DataCodec, UnscrambleShortInputs) {
  Bytes key = sampleBytes(16);
  EXPECT_TRUE(DataCodec::unscramble(Bytes(15, 1)).empty());
  EXPECT_TRUE(DataCodec::unscramble(key).empty());
  Bytes seventeen = key;
  seventeen.push_back(0x5A);
  EXPECT_EQ(DataCodec::unscramble(seventeen), Bytes{static_cast<std::uint8_t>(0x5A ^ key[0])});
}

TEST(DataCodec, GzipRoundTripsAndLeavesGzipAlone) {
  for (std::size_t n : {1u, 100u, 16384u, 200000u}) {
    Bytes in = sampleBytes(n);
    auto z = DataCodec::gzip(in);
    ASSERT_TRUE(z);
    EXPECT_TRUE(DataCodec::isGzip(*z));
    // Input that is already gzip comes back unchanged, so packing twice does not add a second
    // layer.
    EXPECT_EQ(DataCodec::gzip(*z), *z) << "gzip of gzip";
    EXPECT_EQ(DataCodec::gunzip(*z), in) << n;
  }
  // Incompressible data larger than one growth step.
  Bytes noise(40000);
  // Each step multiplies and adds modulo 2^32 and keeps the top byte: the first state is
  // 1015568748, which gives 60. The fixed start value makes the noise the same on each run.
  std::uint32_t x = 1;
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  EXPECT_EQ(DataCodec::gunzip(*DataCodec::gzipWithLevel(noise, 1.0)), noise);
  EXPECT_EQ(DataCodec::gzip({}), Bytes{});
  EXPECT_EQ(DataCodec::gunzip(bytesOf("{\"a\":1}")), bytesOf("{\"a\":1}"));
  // The second argument is a fraction of the top level: 1.0 works, while 2.0 asks for level 18 and
  // yields no result.
  EXPECT_FALSE(DataCodec::gzipWithLevel(sampleBytes(10), 2.0)) << "level 18 cannot be set up";
}

TEST(DataCodec, TruncatedGzipIsAbsent) {
  auto z = DataCodec::gzip(sampleBytes(5000));
  ASSERT_TRUE(z);
  Bytes cut(z->begin(), z->begin() + static_cast<long>(z->size() / 2));
  EXPECT_FALSE(DataCodec::gunzip(cut));
  // Drops the last four bytes, the length field of the gzip trailer. The compressed data is still
  // complete, yet the reader must refuse it.
  Bytes noTrailer(z->begin(), z->end() - 4);
  EXPECT_FALSE(DataCodec::gunzip(noTrailer));
}

// Every reader of gzip data keeps to the inflate limit; the test sets a small one.
class InflateLimitTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kLimit = 1 << 20;
  // Remembers the limit in force before lowering it to 1 MiB, because the setting outlives the
  // test.
  void SetUp() override {
    saved_ = DataCodec::inflateLimit();
    DataCodec::setInflateLimit(kLimit);
  }
  void TearDown() override { DataCodec::setInflateLimit(saved_); }

 private:
  std::size_t saved_ = 0;
};

TEST_F(InflateLimitTest, EveryReaderStopsABombAtTheLimit) {
  struct Case {
    const char* name;
    std::size_t inflated;
    bool readable;
  };
  const Case cases[] = {
      {"just under", kLimit - 1, true},
      {"exactly the limit", kLimit, true},
      {"one byte over", kLimit + 1, false},
      {"16 MiB bomb", std::size_t{16} << 20, false},
  };
  // A deadline far enough ahead that size alone decides the outcome here.
  auto later = DataCodec::Deadline::clock::now() + std::chrono::minutes(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes gz = sdk_testing::gzippedZeros(c.inflated);
    ASSERT_TRUE(DataCodec::isGzip(gz));
    Bytes packed = gz;  // the wire form: header bytes scrambled
    // Byte 3, the gzip flags, is left alone because the packed form keeps it readable. The others
    // get fixed junk (byte 0 becomes 0xA5, byte 1 becomes 0xA4), so the readers must rebuild them
    // without relying on their content.
    for (int i : {0, 1, 2, 4, 5, 6, 7}) packed[i] = static_cast<std::uint8_t>(0xA5 ^ i);

    auto plain = DataCodec::gunzip(gz);
    auto restored = DataCodec::restoreHeaderAndGunzip(packed);
    auto answer = DataCodec::unpackAnswer(packed, later);
    if (c.readable) {
      ASSERT_TRUE(plain && restored && answer);
      EXPECT_EQ(plain->size(), c.inflated);
      EXPECT_EQ(*restored, *plain);
      EXPECT_EQ(*answer, *plain);
    } else {
      EXPECT_FALSE(plain);
      EXPECT_FALSE(restored);
      EXPECT_FALSE(answer) << "an answer past the limit is unreadable";
      // The body-format reader treats it like a damaged body: handed on as it came.
      EXPECT_EQ(DataCodec::unpackBody(packed), packed);
    }
  }
  // An explicit bound of the caller's own, and the default back.
  EXPECT_TRUE(
      DataCodec::gunzip(sdk_testing::gzippedZeros(4 * kLimit), 4 * kLimit, DataCodec::Deadline::max()));
  // Zero selects the default, 32 MiB, and does not mean "no limit". TearDown still restores the
  // saved value afterwards.
  DataCodec::setInflateLimit(0);
  EXPECT_EQ(DataCodec::inflateLimit(), DataCodec::kDefaultInflateLimit);
  EXPECT_EQ(DataCodec::kDefaultInflateLimit, std::size_t{32} << 20);
}

// The deadline is a point in time, so one set a second before now has already passed and decoding
// yields nothing, even for this 1008-byte body.
TEST_F(InflateLimitTest, DecodingGivesUpAtItsDeadline) {
  Bytes body = bytesOf("{\"k\":\"" + std::string(1000, 'v') + "\"}");
  Bytes packed = *DataCodec::packBody(body);
  auto now = DataCodec::Deadline::clock::now();
  EXPECT_EQ(DataCodec::unpackAnswer(packed, now + std::chrono::minutes(1)), body);
  EXPECT_FALSE(DataCodec::unpackAnswer(packed, now - std::chrono::seconds(1)));
  EXPECT_FALSE(DataCodec::gunzip(*DataCodec::gzip(body), kLimit, now - std::chrono::seconds(1)));
  // Plain JSON and damaged bodies are not inflation work: parsed as they came.
  EXPECT_EQ(DataCodec::unpackAnswer(bytesOf("{}"), now - std::chrono::seconds(1)), bytesOf("{}"));
  // A body cut in half is returned as it came, whereas passing the limit or the deadline gives no
  // result. Callers of unpackAnswer can therefore tell the two apart.
  Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  EXPECT_EQ(DataCodec::unpackAnswer(cut, now + std::chrono::minutes(1)), cut);
}

TEST(DataCodec, ScrambledHeaderRoundTrips) {
  Bytes in = bytesOf(std::string(4096, 'x') + "{\"k\":1}");
  auto a = DataCodec::gzipAndScrambleHeader(in), b = DataCodec::gzipAndScrambleHeader(in);
  ASSERT_TRUE(a && b);
  auto plain = DataCodec::gzip(in);
  // Byte 3 and everything from byte 8 on match plain gzip output; the remaining header bytes vary
  // between runs, as the comparison of a and b shows.
  EXPECT_EQ((*a)[3], (*plain)[3]);
  EXPECT_TRUE(std::equal(a->begin() + 8, a->end(), plain->begin() + 8));
  EXPECT_NE(Bytes(a->begin(), a->begin() + 8), Bytes(b->begin(), b->begin() + 8));
  EXPECT_EQ(DataCodec::restoreHeaderAndGunzip(*a), in);
  EXPECT_EQ(DataCodec::unpackBody(*DataCodec::packBody(in)), in);
  EXPECT_EQ(DataCodec::unpackBody(bytesOf("{}")), bytesOf("{}"));
}

TEST(DataCodec, UnscrambleJson) {
  auto s = DataCodec::scramble(bytesOf("{\"a\":[1,2]}"));
  // The optional from scramble is passed on unchecked: a missing input and text that is not JSON
  // both end as an absent value.
  EXPECT_EQ(DataCodec::unscrambleJson(s)["a"].at(1), platform::Value(2));
  EXPECT_TRUE(DataCodec::unscrambleJson(std::nullopt).isAbsent());
  EXPECT_TRUE(DataCodec::unscrambleJson(DataCodec::scramble(bytesOf("not json"))).isAbsent());
}

}  // namespace
