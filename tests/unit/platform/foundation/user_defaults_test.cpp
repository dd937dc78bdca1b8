/*
 * Checks that settings reach a JSON file at each write and come back with the right type. Each
 * test has its own file, and some open a second UserDefaults on it or read the raw text to tell
 * what is stored from what is held in memory. Registered defaults lie beneath the stored values:
 * reads see them, the file does not.
 */
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "tests/support/testing.h"

using namespace platform;

namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  // Must stay declared before defaults, whose initializer reads it.
  std::string path = files::joinPath(sdk_testing::makeTempDir("defaults"), "Library/Preferences/app.json");
  UserDefaults defaults{path};
};

struct DummyObject : Object {};

}  // namespace

TEST_F(UserDefaultsTest, EveryWriteIsOnDiskForTheNextReader) {
  ASSERT_TRUE(defaults.setText("name", "Ana"));
  ASSERT_TRUE(defaults.setBool("sound", true));
  // Too large for 32 bits, so a narrowing anywhere on the way to disk and back would show.
  ASSERT_TRUE(defaults.setInteger("launches", 1LL << 40));
  ASSERT_TRUE(defaults.setDouble("volume", 0.25));
  ASSERT_TRUE(defaults.set("langs", Value(List{"ru-RU", "en"})));
  ASSERT_TRUE(defaults.set("ball", Value(Dict{{"x", 10}, {"y", 20}})));
  ASSERT_TRUE(defaults.remove("sound"));

  UserDefaults other(path);  // another reader, as after a restart
  EXPECT_EQ(other.text("name"), "Ana");
  EXPECT_FALSE(other.contains("sound"));
  EXPECT_EQ(other.integer("launches"), 1LL << 40);
  EXPECT_EQ(other.doubleValue("volume"), 0.25);
  EXPECT_EQ(other.value("langs").at(0).textOr(), "ru-RU");
  EXPECT_EQ(other.value("ball")["y"].intOr(), 20);

  // A change made behind the reader's back shows after reload().
  other.setText("name", "Bo");
  // The first object still answers from memory; writes by another object do not reach it by
  // themselves.
  EXPECT_EQ(defaults.text("name"), "Ana");
  defaults.reload();
  EXPECT_EQ(defaults.text("name"), "Bo");
}

TEST_F(UserDefaultsTest, TypedReadsFallBackOnMissingOrOtherKinds) {
  defaults.setText("text", "12");
  defaults.setInteger("int", 3);
  defaults.setDouble("dbl", 2.75);
  defaults.setBool("flag", true);
  // Numbers are not turned into text either.
  EXPECT_EQ(defaults.text("int"), std::nullopt);
  EXPECT_EQ(defaults.text("missing"), std::nullopt);
  EXPECT_EQ(defaults.integer("text", -1), -1);  // texts are not parsed
  EXPECT_EQ(defaults.integer("missing", 7), 7);
  EXPECT_EQ(defaults.doubleValue("int"), 3.0);
  // Conversion drops the fraction: 2.75 gives 2, not 3.
  EXPECT_EQ(defaults.integer("dbl"), 2);
  EXPECT_EQ(defaults.integer("flag"), 1);
  EXPECT_TRUE(defaults.boolValue("int"));
  // Text is not a truth value, so the fallback of false is returned.
  EXPECT_FALSE(defaults.boolValue("text"));
  EXPECT_TRUE(defaults.boolValue("missing", true));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksAndNeverWritten) {
  defaults.registerDefaults(Dict{{"AppleLanguages", List{"de-DE"}}, {"volume", 1.0}});
  EXPECT_EQ(defaults.value("AppleLanguages").at(0).textOr(), "de-DE");
  defaults.setDouble("volume", 0.5);
  EXPECT_EQ(defaults.doubleValue("volume"), 0.5);
  defaults.remove("volume");
  EXPECT_EQ(defaults.doubleValue("volume"), 1.0);  // the registered value shows again
  // Counts "AppleLanguages" and "volume", both now coming from the registered values, as nothing
  // is stored.
  EXPECT_EQ(defaults.dictionaryRepresentation().size(), 2u);
  defaults.setText("name", "x");
  // Reads the raw file, since a second UserDefaults would not show what was left out of it.
  Value onDisk = Value::parseJson(*files::readText(path));
  EXPECT_EQ(onDisk, Value(Dict{{"name", "x"}}));
}

TEST_F(UserDefaultsTest, RefusesWhatJsonCannotCarryAndSurvivesABrokenFile) {
  defaults.setText("keep", "1");
  EXPECT_FALSE(defaults.set("obj", Value(std::make_shared<DummyObject>())));
  // The check goes into containers: the list is fine by itself, but the error inside it is not.
  EXPECT_FALSE(defaults.set("nested", Value(List{Value(Error{"D", 1, "m", {}})})));
  EXPECT_FALSE(defaults.contains("obj"));
  EXPECT_TRUE(defaults.set("keep", Value::null()));  // null removes
  EXPECT_FALSE(defaults.contains("keep"));

  // Broken twice over: an array where an object belongs, and no closing bracket. Loading it leaves
  // the settings empty, and the next write replaces the file with a good one.
  files::writeFileAtomically(path, std::string_view("[\"not an object\""));
  defaults.reload();
  EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
  EXPECT_TRUE(defaults.setText("fresh", "yes"));
  EXPECT_EQ(UserDefaults(path).text("fresh"), "yes");
}
