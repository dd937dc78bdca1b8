/*
 * Loads shared libraries out of framework folders and looks up functions in them by principal
 * class and operation name. A bundle object is made from a folder first, and its library is loaded
 * in a separate step, so a folder can yield a valid bundle whose load then fails with a message.
 * The last test compares the running program's ELF header in memory with the one in its file.
 */
#include "platform/foundation/loadable_bundle.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>

#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "tests/support/testing.h"

namespace platform {
namespace {

using AnswerFunction = int();

TEST(LoadableBundleTest, LoadsAFrameworkAndFindsItsPrincipalClassOperations) {
  auto bundle = LoadableBundle::bundleWithPath(TEST_BUNDLE_DIR);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->executablePath(), std::string(TEST_BUNDLE_DIR) + "/TestBundle");
  EXPECT_EQ(bundle->principalClassName(), "TestBundle");
  // Nothing is found before the library is loaded.
  EXPECT_EQ(bundle->principalClassOperation<AnswerFunction>("answer"), nullptr);
  std::string error;
  ASSERT_TRUE(bundle->load(&error)) << error;
  EXPECT_TRUE(bundle->isLoaded());
  EXPECT_TRUE(bundle->load());  // twice is harmless
  auto* answer = bundle->principalClassOperation<AnswerFunction>("answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(bundle->principalClassOperation<AnswerFunction>("missing"), nullptr);
  // Another object for the same folder sees the library loaded already.
  EXPECT_TRUE(LoadableBundle::bundleWithPath(std::string(TEST_BUNDLE_DIR) + "/")->isLoaded());
}

TEST(LoadableBundleTest, InfoJsonNamesTheExecutableAndThePrincipalClass) {
  std::string dir = files::joinPath(sdk_testing::makeTempDir("bundle"), "Game.framework");
  ASSERT_TRUE(files::makeDirectories(dir));
  auto lib = files::readFile(std::string(TEST_BUNDLE_DIR) + "/TestBundle");
  // The read must have succeeded before the optional is dereferenced in the write below.
  ASSERT_TRUE(lib);
  ASSERT_TRUE(files::writeFileAtomically(files::joinPath(dir, "Lib"), *lib, 0755));
  ASSERT_TRUE(files::writeFileAtomically(
      files::joinPath(dir, "Info.json"),
      std::string(R"({"CFBundleExecutable": "Lib", "NSPrincipalClass": "Other"})")));
  // The same library is used under another file name and another principal class. Its "answer"
  // gives 42 for TestBundle and 7 for Other, so the 7 below proves that the lookup followed
  // Info.json.
  auto bundle = LoadableBundle::bundleWithPath(dir);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->executablePath(), files::joinPath(dir, "Lib"));
  ASSERT_TRUE(bundle->load());
  auto* answer = bundle->principalClassOperation<AnswerFunction>("answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 7);

  // An executable name that leaves the folder is not taken.
  ASSERT_TRUE(files::writeFileAtomically(files::joinPath(dir, "Info.json"),
                                         std::string(R"({"CFBundleExecutable": "../../etc/passwd"})")));
  // The fallback is the folder's name without its extension, Game.framework giving Game. No such
  // file was written here, so the path is reported without the file having to exist.
  EXPECT_EQ(LoadableBundle::bundleWithPath(dir)->executablePath(), files::joinPath(dir, "Game"));
}

TEST(LoadableBundleTest, WhatCannotBeLoadedSaysWhy) {
  // A missing folder or an empty path gives no bundle at all, unlike the cases below, where the
  // folder exists and only load() fails.
  EXPECT_EQ(LoadableBundle::bundleWithPath("/nonexistent/Engine.framework"), nullptr);
  EXPECT_EQ(LoadableBundle::bundleWithPath(""), nullptr);

  std::string root = sdk_testing::makeTempDir("bundle");
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> make;
    // A piece of text that the load error must contain.
    const char* says;
  } cases[] = {
      {"Empty", [](const std::string&) {}, "no library at"},
      {"NotALibrary",
       [](const std::string& dir) {
         files::writeFileAtomically(files::joinPath(dir, "NotALibrary"), std::string("just text"), 0755);
       },
       "NotALibrary"},
      {"Unresolved",
       [](const std::string& dir) {
         // This one is a real library that refers to an undefined function. Loading has to fail at
         // once and name that function, not succeed and break at the first call.
         files::writeFileAtomically(files::joinPath(dir, "Unresolved"),
                                    *files::readFile(TEST_UNRESOLVED_LIBRARY), 0755);
       },
       "velmora_test_function_nobody_defines"},
  };
  for (const auto& c : cases) {
    std::string dir = files::joinPath(root, std::string(c.name) + ".framework");
    files::makeDirectories(dir);
    c.make(dir);
    auto bundle = LoadableBundle::bundleWithPath(dir);
    ASSERT_TRUE(bundle) << c.name;
    std::string error;
    EXPECT_FALSE(bundle->load(&error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(bundle->isLoaded()) << c.name;
    // After a failed load a symbol lookup answers null, the same as before any load.
    EXPECT_EQ(bundle->symbol(std::string(c.name) + "_answer"), nullptr) << c.name;
  }
}

TEST(LoadableBundleTest, TheProgramsOwnImageHeaderIsItsElfHeader) {
  const void* header = executableImageHeader();
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(std::memcmp(header, ELFMAG, SELFMAG), 0);
  const auto* eh = static_cast<const ElfW(Ehdr)*>(header);
  // A position-independent executable has type ET_DYN, one linked to a fixed address ET_EXEC;
  // either is a valid build of this test.
  EXPECT_TRUE(eh->e_type == ET_DYN || eh->e_type == ET_EXEC);
  // The same bytes the file starts with.
  auto file = files::readFile(executablePath());
  ASSERT_TRUE(file);
  // The size is checked first so that the comparison cannot read past the end of the file's
  // contents.
  ASSERT_GE(file->size(), sizeof(ElfW(Ehdr)));
  EXPECT_EQ(std::memcmp(header, file->data(), sizeof(ElfW(Ehdr))), 0);
}

}  // namespace
}  // namespace platform
