/*
 * Checks how program arguments become an app folder and a device folder, which options count as
 * the reader's own, and what the error text says. The read helper puts a program name in front, as
 * the first argument is not an option.
 */
#include "platform/device/app_arguments.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/loadable_bundle.h"

namespace platform {
namespace {

AppArguments read(std::vector<const char*> args) {
  args.insert(args.begin(), "velmora-host");
  return readAppArguments(int(args.size()), args.data());
}

TEST(AppArgumentsTest, ReadsBothFoldersAndLeavesTheRest) {
  auto a = read({"--scenario", "s.jsonl", "--app", "/apps/demo", "--device=/phones/one", "--events", "e"});
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.appDir, "/apps/demo");
  EXPECT_EQ(a.deviceDir, "/phones/one");
  EXPECT_FALSE(a.appDirDefaulted);
  EXPECT_FALSE(a.deviceDirDefaulted);
  EXPECT_TRUE(isAppArgumentOption("--app"));
  EXPECT_FALSE(isAppArgumentOption("--scenario"));
}

TEST(AppArgumentsTest, DefaultsToTheProgramsFolderAndADeviceBesideIt) {
  std::string programDir = files::parentPath(executablePath());
  auto a = read({});
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.appDir, programDir);
  EXPECT_TRUE(a.appDirDefaulted);
  EXPECT_EQ(a.deviceDir, files::joinPath(files::parentPath(programDir), "device"));
  // The trailing slash does not count as a folder level: the parent of "/apps/demo/" is "/apps",
  // which gives "/apps/device".
  auto b = read({"--app", "/apps/demo/"});
  EXPECT_EQ(b.deviceDir, "/apps/device");
  EXPECT_TRUE(b.deviceDirDefaulted);
}

// An option at the end of the list and one with an empty value, in either form, are treated alike.
TEST(AppArgumentsTest, AnOptionWithoutItsFolderIsAnError) {
  for (auto args :
       std::vector<std::vector<const char*>>{{"--app"}, {"--device"}, {"--app="}, {"--device", ""}}) {
    auto a = read(args);
    EXPECT_NE(a.error.find("needs a folder"), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace platform
