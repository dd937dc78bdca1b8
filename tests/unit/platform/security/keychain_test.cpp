#include "platform/security/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/foundation/files.h"
#include "tests/support/testing.h"

using namespace platform;

namespace {

class KeychainTest : public ::testing::Test {
 protected:
  std::string root = sdk_testing::makeTempDir("keychain");
  std::string folder = files::joinPath(root, "keychain");
  Keychain keychain{folder};
};

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST_F(KeychainTest, KeepsItemsOfAServiceAcrossInstances) {
  const Bytes binary{0x00, 0xFF, 0xFE, 0x80, 0x0A};
  ASSERT_TRUE(keychain.writeText("com.game.app", "deviceId", "DEV-1"));
  ASSERT_TRUE(keychain.write("com.game.app", "blob", binary));
  ASSERT_TRUE(keychain.writeText("com.game.app", "deviceId", "DEV-2"));  // replaces
  ASSERT_TRUE(keychain.writeText("other", "k", ""));

  Keychain reopened(folder);
  EXPECT_EQ(reopened.readText("com.game.app", "deviceId"), "DEV-2");
  EXPECT_EQ(reopened.read("com.game.app", "blob"), binary);
  EXPECT_EQ(reopened.readText("other", "k"), "");  // an empty item is still an item
  EXPECT_EQ(reopened.read("com.game.app", "missing"), std::nullopt);
  EXPECT_EQ(reopened.read("missing", "deviceId"), std::nullopt);
  EXPECT_EQ(reopened.accounts("com.game.app"), (std::vector<std::string>{"deviceId", "blob"}));
  EXPECT_EQ(reopened.services(), (std::vector<std::string>{"com.game.app", "other"}));
}

TEST_F(KeychainTest, RemovesItemsAndServices) {
  keychain.writeText("svc", "a", "1");
  keychain.writeText("svc", "b", "2");
  EXPECT_TRUE(keychain.remove("svc", "a"));
  EXPECT_FALSE(keychain.remove("svc", "a"));
  EXPECT_EQ(keychain.accounts("svc"), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(keychain.remove("svc", "b"));
  EXPECT_FALSE(files::exists(keychain.pathForService("svc")));  // the last item takes the file with it

  keychain.writeText("svc", "a", "1");
  keychain.writeText("keep", "a", "1");
  EXPECT_TRUE(keychain.removeService("svc"));
  EXPECT_FALSE(keychain.removeService("svc"));
  EXPECT_EQ(keychain.read("svc", "a"), std::nullopt);
  EXPECT_EQ(keychain.readText("keep", "a"), "1");
  EXPECT_EQ(keychain.services(), (std::vector<std::string>{"keep"}));
}

TEST_F(KeychainTest, FilesAreOwnerOnlyAndReplacedWhole) {
  ASSERT_TRUE(keychain.writeText("svc", "token", "secret"));
  std::string path = keychain.pathForService("svc");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  ino_t before = inodeOf(path);
  ASSERT_TRUE(keychain.writeText("svc", "token", "secret-2"));
  // A new file renamed over the old one, never the old one rewritten in place.
  EXPECT_NE(inodeOf(path), before);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(files::listDirectory(folder),
            (std::vector<std::string>{files::fileName(path)}));  // no temp files left
}

TEST_F(KeychainTest, AnyServiceNameStaysOneFileInsideTheFolder) {
  const std::string names[] = {"../x",
                               "../../etc/passwd",
                               "..",
                               ".",
                               "",
                               "a/b",
                               "a%2Fb",
                               "/abs",
                               ".hidden",
                               "名前",
                               "tab\tnew\nline",
                               std::string(1000, 'z'),
                               std::string(1000, 'z') + "!"};
  for (const auto& name : names) ASSERT_TRUE(keychain.writeText(name, "acct", "v:" + name)) << name;

  std::set<std::string> listed;
  for (const auto& file : files::listDirectory(folder)) {
    EXPECT_LE(file.size(), 200u);
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_NE(file[0], '.') << file;
    listed.insert(file);
  }
  EXPECT_EQ(listed.size(), std::size(names));                                     // no two names share a file
  EXPECT_EQ(files::listDirectory(root), (std::vector<std::string>{"keychain"}));  // nothing escaped
  for (const auto& name : names) {
    EXPECT_EQ(files::parentPath(keychain.pathForService(name)), folder) << name;
    EXPECT_EQ(keychain.readText(name, "acct"), "v:" + name) << name;
  }
  EXPECT_EQ(keychain.services().size(), std::size(names));
}

TEST_F(KeychainTest, BadNamesAndBrokenFilesNeverCrashOrCorrupt) {
  EXPECT_FALSE(keychain.writeText("svc\xFF", "a", "1"));
  EXPECT_FALSE(keychain.writeText("svc", "a\xC0\x80", "1"));
  EXPECT_TRUE(files::listDirectory(folder).empty());

  keychain.writeText("svc", "a", "1");
  files::writeFileAtomically(keychain.pathForService("svc"), std::string_view("{ half a fi"));
  EXPECT_EQ(keychain.read("svc", "a"), std::nullopt);
  EXPECT_TRUE(keychain.accounts("svc").empty());
  EXPECT_TRUE(keychain.writeText("svc", "b", "2"));  // the next write replaces the broken file
  EXPECT_EQ(Keychain(folder).readText("svc", "b"), "2");
}

TEST(KeychainWithoutFolder, FindsNothingAndStoresNothing) {
  Keychain none;
  EXPECT_FALSE(none.writeText("svc", "a", "1"));
  EXPECT_EQ(none.read("svc", "a"), std::nullopt);
  EXPECT_TRUE(none.services().empty());
}
