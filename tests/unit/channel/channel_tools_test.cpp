/*
 * Checks the conversion between JSON text and Dict in both directions, and the lookup of single
 * values in the app's Info.json. The conversion tests pass literals to static functions and need
 * no device. The lookup tests go through a fixture that rewrites Info.json in the app folder and
 * sets the environment up again, so a test must write its keys before it looks one up.
 */
#include "channel/channel_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "tests/support/testing.h"

namespace {

using channel::ChannelTools;
using platform::Dict;
using platform::Value;

TEST(ChannelToolsTest, DictionaryFromJsonTextIsAbsentForAnythingButAnObject) {
  struct Case {
    const char* json;
    bool object;
  } cases[] = {
      {R"({"ZoneID": 7, "RoleName": "Aria"})", true},
      {R"(  {"nested": {"a": [1, 2]}}  )", true},
      {"{}", true},
      {"", false},
      {"not json", false},
      {"[1, 2]", false},
      {"\"a text\"", false},
      {"null", false},
      {"42", false},
      {R"({"ZoneID": )", false},
      {"{\"a\": \"\xff\xfe\"}", false},  // not UTF-8
      {R"({"a": 1} trailing)", false},
  };
  for (const auto& c : cases) {
    // An absent result is told apart from an empty one: "{}" gives a Dict with no members, while
    // "" and "null" give no Dict at all.
    auto d = ChannelTools::getDictionaryFromJSONString(c.json);
    EXPECT_EQ(d.has_value(), c.object) << c.json;
  }
  auto d = ChannelTools::getDictionaryFromJSONString(R"({"ZoneID": 7, "RoleName": "Aria", "x": {"y": [1]}})");
  // The optional is dereferenced below, so the test has to stop here when parsing failed.
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)["ZoneID"].intOr(), 7);
  EXPECT_EQ((*d)["RoleName"].textOr(), "Aria");
  EXPECT_EQ((*d)["x"]["y"].at(0).intOr(), 1);
}

TEST(ChannelToolsTest, JsonTextFromDictionaryIsCompactInOrderAndEmptyWhenAValueHasNoJson) {
  EXPECT_EQ(
      ChannelTools::getJSONStringFromDictionary(Dict{{"uid", "42"}, {"name", "Аня 玩家"}, {"token", "t"}}),
      R"({"uid":"42","name":"Аня 玩家","token":"t"})");
  EXPECT_EQ(ChannelTools::getJSONStringFromDictionary(Dict{}), "{}");
  EXPECT_EQ(ChannelTools::getJSONStringFromDictionary(
                Dict{{"n", 1}, {"d", 2.5}, {"b", true}, {"z", Value::null()}}),
            R"({"n":1,"d":2.5,"b":true,"z":null})");
  // What JSON cannot say gives the empty text rather than a made-up form.
  EXPECT_EQ(ChannelTools::getJSONStringFromDictionary(Dict{{"bytes", platform::Bytes{1, 2}}}), "");
  EXPECT_EQ(ChannelTools::getJSONStringFromDictionary(Dict{{"nan", std::nan("")}}), "");
  // The date sits one level down, yet the whole text is empty: one unsayable value anywhere spoils
  // the result instead of just losing its member.
  EXPECT_EQ(ChannelTools::getJSONStringFromDictionary(Dict{{"deep", Dict{{"date", platform::Date{1}}}}}), "");
  // A round trip keeps every member.
  Dict account{{"uid", "1001"}, {"name", "Player \"One\"\n"}, {"level", 12}};
  auto back = ChannelTools::getDictionaryFromJSONString(ChannelTools::getJSONStringFromDictionary(account));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, account);
}

class FindValueTest : public sdk_testing::FreshDevice {
 protected:
  // Replaces the whole file, so keys of an earlier call are gone. The environment is set up again
  // with the same two folders after the write; the lookups that follow then see the new file.
  void writeInfo(const Dict& info) {
    auto& env = platform::Environment::shared();
    platform::files::writeFileAtomically(platform::files::joinPath(env.appDir(), "Info.json"),
                                         Value(info).toJson(true));
    platform::Environment::setUp(env.appDir(), env.deviceDir());
  }
};

TEST_F(FindValueTest, ReadsTheAppsInfoJson) {
  writeInfo(Dict{{"CFBundleIdentifier", "test.channel"},
                 {"Velmora_InitUrl", "https://init.example.test/v2"},
                 {"Velmora_Flags", Dict{{"beta", true}}}});
  EXPECT_EQ(ChannelTools::findValue("Velmora_InitUrl"), Value("https://init.example.test/v2"));
  EXPECT_EQ(ChannelTools::findValue("Velmora_Flags")["beta"], Value(true));
  // A missing key and an empty key both give an absent value, not an empty text.
  EXPECT_TRUE(ChannelTools::findValue("Velmora_Missing").isAbsent());
  EXPECT_TRUE(ChannelTools::findValue("").isAbsent());
  // The app's current Info.json, not the one of the first lookup.
  writeInfo(Dict{{"CFBundleIdentifier", "test.channel"}, {"Velmora_InitUrl", "https://other.test/"}});
  EXPECT_EQ(ChannelTools::findValue("Velmora_InitUrl"), Value("https://other.test/"));
}

TEST_F(FindValueTest, SampleBundlesNameTheirInitUrlAndTheBridge) {
  for (const char* bundle : {"bundle", "tests/fixtures/bundle-alt"}) {
    auto text = platform::files::readText(sdk_testing::sourcePath(std::string(bundle) + "/Info.json"));
    ASSERT_TRUE(text) << bundle;
    writeInfo(*Value::parseJson(*text).dict());
    // rfind with start 0 can match at the very beginning only, so this is a test for the prefix.
    EXPECT_EQ(ChannelTools::findValue("Velmora_InitUrl").textOr().rfind("https://", 0), 0u) << bundle;
    EXPECT_EQ(ChannelTools::findValue("Velmora_AgentClass"), Value("MainAgent")) << bundle;
  }
}

}  // namespace
