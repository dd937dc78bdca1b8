// sdk-bundle, run as a program: its output must read with standard tools, it must read what an
// independent scrambler wrote, and its check must catch a bundle that lacks a text the SDK logs
// with (an entry the code names but no bundle holds writes nothing at all).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/tables.h"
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

// Every string-table entry named as a log format in an SDK_LOG call under sdk/, read from the
// sources themselves so that a new call cannot slip past the table.
std::set<std::string> loggedEntries() {
  static const std::regex kCall(R"re(SDK_LOG\(\s*[^,()]+,\s*"(\w+)")re");
  std::set<std::string> names;
  for (const auto& file :
       std::filesystem::recursive_directory_iterator(std::string(SDK_SOURCE_DIR) + "/sdk")) {
    auto ext = file.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::string text = platform::files::readText(file.path().string()).value_or("");
    for (std::sregex_iterator it(text.begin(), text.end(), kCall), end; it != end; ++it)
      names.insert((*it)[1].str());
  }
  return names;
}

std::string output(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(SdkBundleTool, EveryEntryTheSdkLogsWithIsADeclaredText) {
  auto names = loggedEntries();
  // The core alone logs with some forty; far fewer means the scan stopped finding the calls.
  ASSERT_GE(names.size(), 60u);
  const auto& type = sdk::StringTable::staticType();
  for (const auto& name : names) {
    const auto* field = type.field(name);
    EXPECT_TRUE(field) << name << " is logged with but not declared in the string table";
    if (field) {
      EXPECT_EQ(field->kind, sdk::FieldKind::Text) << name;
    }
  }
}

TEST(SdkBundleTool, CheckPassesBothBundlesAndFailsOneLackingALoggedEntry) {
  const std::string tool(SDK_BUNDLE_TOOL);
  const std::string root(SDK_SOURCE_DIR);
  int status = -1;
  for (const char* bundle :
       {"/bundle/SdkResources.bundle", "/tests/fixtures/bundle-alt/SdkResources.bundle"}) {
    std::string out = output(tool + " check " + root + bundle, &status);
    EXPECT_EQ(status, 0) << bundle << "\n" << out;
  }

  struct Case {
    const char* entry;
  };
  // One entry from each role of the core, and one notice.
  const Case cases[] = {
      {"logCoreInitStart"}, {"logCoreLoggedIn"}, {"logCorePaySucceeded"}, {"logNoticePush"}};
  for (const auto& c : cases) {
    std::string dir = sdk_testing::makeTempDir("sdk-bundle-check");
    std::filesystem::copy(root + "/bundle/SdkResources.bundle", dir,
                          std::filesystem::copy_options::recursive);
    std::string tablePath = dir + "/SdkStrings.json";
    auto table = platform::Value::parseJson(platform::files::readText(tablePath).value_or(""));
    ASSERT_TRUE(table.isDict());
    platform::Dict d = *table.dict();
    ASSERT_TRUE(d.contains(c.entry)) << c.entry;
    d.erase(c.entry);
    platform::files::writeFileAtomically(tablePath, std::string_view(platform::Value(d).toJson()));
    std::string out = output(tool + " check " + dir, &status);
    EXPECT_EQ(status, 2) << c.entry << "\n" << out;
    EXPECT_NE(out.find(std::string("missing ") + c.entry), std::string::npos) << out;
  }
}

}  // namespace
