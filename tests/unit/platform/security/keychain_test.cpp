#include "platform/security/keychain.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A kill during a write leaves "<file>.tmp-PID-N" (owner-only, with every item of the service in
// it) beside the items; opening the keychain clears what no running write can still rename.
TEST(KeychainOpening, RemovesStaleTemporaryFilesAndClosesTheFolder) {
  // A process id that surely runs no more: a child that has exited and been reaped.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child), self = std::to_string(::getpid());
  const std::string live = "1";  // init runs as long as the machine does

  struct Case {
    std::string name;
    double ageSeconds;
    bool kept;
  };
  const Case cases[] = {
      {"svc.json", 7200, true},  // the items themselves, however old
      {"svc.json.tmp-" + dead + "-0", 0, false},
      {"svc.json.tmp-" + self + "-7", 0, true},  // may be a write of this process under way
      {"svc.json.tmp-" + live + "-3", 5, true},
      {"svc.json.tmp-" + self + "-8", 7200, false},  // no write takes an hour
      {"svc.json.tmp-" + live + "-4", 7200, false},
      {"notes.tmp-x1-2", 0, true},  // not a temporary file of ours
      {"svc.json.tmp-" + dead, 0, true},
      {".tmp-" + dead + "-0", 0, true},
  };
  std::string root = sdk_testing::makeTempDir("keychain-open");
  std::string folder = files::joinPath(root, "keychain");
  ASSERT_TRUE(files::makeDirectories(folder, 0755));
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  for (const auto& c : cases) {
    std::string path = files::joinPath(folder, c.name);
    ASSERT_TRUE(files::writeFileAtomically(
        path, std::string(R"({"service":"svc","items":[{"account":"token","text":"T0K3N"}]})"), 0600));
    struct timespec times[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(c.ageSeconds);
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // A folder under such a name is nobody's temporary file.
  ASSERT_TRUE(files::makeDirectories(files::joinPath(folder, "old.json.tmp-" + dead + "-1")));

  Keychain opened(folder);
  for (const auto& c : cases) {
    EXPECT_EQ(files::exists(files::joinPath(folder, c.name)), c.kept) << c.name;
  }
  EXPECT_TRUE(files::isDirectory(files::joinPath(folder, "old.json.tmp-" + dead + "-1")));
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(opened.readText("svc", "token"), "T0K3N");
  EXPECT_EQ(opened.services(), (std::vector<std::string>{"svc"}));

  // The device's keychain is opened the same way when the environment points it there.
  ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
  std::string again = files::joinPath(folder, "svc.json.tmp-" + dead + "-9");
  ASSERT_TRUE(files::writeFileAtomically(again, std::string("{}"), 0600));
  const std::string before = Keychain::shared().folder();
  Keychain::shared().setFolder(folder);
  EXPECT_FALSE(files::exists(again));
  EXPECT_EQ(modeOf(folder), 0700u);
  Keychain::shared().setFolder(before);
}

TEST(KeychainWithoutFolder, FindsNothingAndStoresNothing) {
  Keychain none;
  EXPECT_FALSE(none.writeText("svc", "a", "1"));
  EXPECT_EQ(none.read("svc", "a"), std::nullopt);
  EXPECT_TRUE(none.services().empty());
}
