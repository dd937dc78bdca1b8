// sdk-bundle, run as a program: its output must read with standard tools, and it must read
// what an independent scrambler wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/foundation/files.h"
#include "sdk/resources/data_codec.h"
#include "tests/support/testing.h"

namespace {

using platform::Bytes;
using sdk::bytesOf;

// The command goes through the shell, so redirections in it work. The result is the raw wait
// status, so callers only compare it with 0, which means a normal exit with status 0.
int run(const std::string& cmd) {
  return std::system(cmd.c_str());
}

TEST(SdkBundleTool, PackOutputInflatesWithSystemGzip) {
  std::string dir = sdk_testing::makeTempDir("sdk-bundle");
  Bytes in = bytesOf(std::string(3000, 'q') + "tail");
  platform::files::writeFileAtomically(dir + "/in", in);
  ASSERT_EQ(run(std::string(SDK_BUNDLE_TOOL) + " pack " + dir + "/in " + dir + "/packed"), 0);
  auto packed = platform::files::readFile(dir + "/packed");
  ASSERT_TRUE(packed && packed->size() > 8);
  // A plain gzip header start: magic 1F 8B, method 8 (deflate), no flags, zero time. It replaces
  // the scrambled bytes that gzip would refuse. Bytes 8 and 9 stay as packed, and with no flags
  // set the compressed data follows from byte 10.
  const std::uint8_t header[8] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0};
  std::copy(header, header + 8, packed->begin());
  platform::files::writeFileAtomically(dir + "/fixed.gz", *packed);
  ASSERT_EQ(run("gzip -dc " + dir + "/fixed.gz > " + dir + "/out"), 0);
  EXPECT_EQ(platform::files::readFile(dir + "/out"), in);
}

TEST(SdkBundleTool, UnscramblesAnIndependentScramble) {
  std::string dir = sdk_testing::makeTempDir("sdk-bundle");
  // The script writes 16 random key bytes, then each data byte XORed with key byte i % 16, so data
  // byte 17 meets key byte 1.
  std::string py =
      "python3 -c \"import os,sys;d=open(sys.argv[1],'rb').read();k=os.urandom(16);"
      "open(sys.argv[2],'wb').write(k+bytes(b^k[i%16] for i,b in enumerate(d)))\" ";
  platform::files::writeFileAtomically(dir + "/plain", std::string_view("{\"hello\":\"мир\"}"));
  ASSERT_EQ(run(py + dir + "/plain " + dir + "/scrambled"), 0);
  ASSERT_EQ(run(std::string(SDK_BUNDLE_TOOL) + " unscramble " + dir + "/scrambled " + dir + "/back"), 0);
  EXPECT_EQ(platform::files::readText(dir + "/back"), "{\"hello\":\"мир\"}");
  // An input that cannot be read must show in the exit status.
  EXPECT_NE(run(std::string(SDK_BUNDLE_TOOL) + " unscramble " + dir + "/missing " + dir + "/x 2>/dev/null"),
            0);
}

}  // namespace
