/*
 * Checks how resources are found in a bundle and loaded as a string table, localized texts and
 * lists of records. The string table steers the rest: it names other files, lists the supported
 * languages and holds the key maps used by the record mapper. Tests first call useDevice, which
 * resets the loader, and then point it at a bundle, often a temporary copy with one file
 * rewritten. Missing or broken files must lead to empty tables rather than null ones.
 */
#include "sdk/resources/resource_loader.h"

#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/tables.h"
#include "tests/support/testing.h"

namespace {

using namespace sdk;
using platform::Value;
namespace files = platform::files;

class LoaderTest : public ::testing::Test {
 protected:
  sdk_testing::ScopedSdkState state_;  // also forgets a bundle path a test set

  // Builds a device with a single preferred language. The loader is reset last, so nothing it
  // worked out for the previous device carries over.
  void useDevice(const std::string& language, const std::string& appTemplate = {}) {
    platform::DeviceProfile profile;
    profile.preferredLanguages = {language};
    sdk_testing::freshEnvironment(profile, appTemplate);
    ResourceLoader::resetForTesting();
  }
  // A copy of a bundle whose files can be rewritten by the test.
  std::string copyOf(const std::string& bundle) {
    // The copy sits in a fresh temporary directory but keeps the bundle's own directory name.
    // Names are joined straight to the directory, so the bundle has to be flat.
    std::string dir = sdk_testing::makeTempDir("bundle") + "/SdkResources.bundle";
    files::makeDirectories(dir);
    for (const auto& name : files::listDirectory(bundle))
      files::writeFileAtomically(dir + "/" + name, *files::readFile(bundle + "/" + name));
    return dir;
  }
  const std::string sample_ = sdk_testing::sourcePath("bundle/SdkResources.bundle");
  const std::string alt_ = sdk_testing::sourcePath("tests/fixtures/bundle-alt/SdkResources.bundle");
};

TEST_F(LoaderTest, AppBundleIsFoundByTheMarkersName) {
  EXPECT_EQ(ResourceBundle::name(), "SdkResources");
  // Sets no bundle path by hand: the app template holds the bundle, and the loader has to find it
  // there by name.
  useDevice("en-US", sdk_testing::sourcePath("bundle"));
  auto path = ResourceLoader::bundlePath();
  ASSERT_TRUE(path);
  EXPECT_EQ(files::fileName(*path), "SdkResources.bundle");
  auto table = ResourceLoader::loadStringTableAs<StringTable>();
  EXPECT_EQ(str(table->keyId), "id");
  EXPECT_EQ(str(table->keyAccountName), "name");
  EXPECT_EQ(str(table->keyToken), "token");
  // Key map values repeat other entries of the same table: userId maps to "id", the text of keyId.
  // A change to one has to be made in both.
  EXPECT_EQ(table->keyMapAccountInfo.entries()["userId"], Value(str(table->keyId)));
  // rfind from position 0 is a "starts with" test: deviceId must be a dotted path below the device
  // key.
  EXPECT_EQ(table->keyMapCommonParams.entries()["deviceId"].textOr().rfind(str(table->keyDevice) + ".", 0),
            0u);
}

// Walks the declared fields instead of a fixed list, so a field added to StringTable fails here
// until both bundles contain it.
TEST_F(LoaderTest, EveryDeclaredEntryIsInBothBundlesWithItsKind) {
  for (const auto& bundle : {sample_, alt_}) {
    Value object = ResourceLoader::readJsonFile(bundle + "/" + ResourceLoader::kStringTableFileName);
    ASSERT_TRUE(object.isDict()) << bundle;
    for (const FieldInfo* f : StringTable::staticType().fields()) {
      const Value& v = object[f->name];
      ASSERT_FALSE(v.isNone()) << f->name << " missing in " << bundle;
      auto fresh = StringTable::staticType().create();
      // Uses the same conversion step as the mapper, then lets the field itself accept or refuse
      // the kind. A fresh record per field keeps the checks apart.
      EXPECT_TRUE(f->set(*fresh, mapping::convertScalar(v, f->typeName))) << f->name << " has the wrong kind";
    }
  }
}

TEST_F(LoaderTest, PlainAndScrambledFilesLoadToEqualTables) {
  useDevice("en-US");
  std::string plainDir = copyOf(alt_);
  files::writeFileAtomically(
      plainDir + "/SdkStrings.json",
      *files::readFile(sdk_testing::sourcePath("tests/fixtures/bundle-alt/SdkStrings.plain.json")));
  ResourceLoader::setBundlePathForTesting(plainDir);
  // Taken as a dictionary before the path changes, so the two tables can be compared entry by
  // entry.
  Dict plain = mapping::toDictionary(*ResourceLoader::loadStringTableAs<StringTable>());
  ResourceLoader::setBundlePathForTesting(alt_);  // the fixture's table is scrambled
  auto scrambled = ResourceLoader::loadStringTableAs<StringTable>();
  // Two empty tables would also be equal; a known entry proves that the scrambled file was really
  // read.
  EXPECT_EQ(str(scrambled->codeSuccess), "200");
  EXPECT_EQ(mapping::toDictionary(*scrambled), plain);
  // The alternative bundle's other file names and key maps are followed too.
  EXPECT_EQ(ResourceLoader::loadListAs<CountryRecord>().size(),
            ResourceLoader::readJsonFile(alt_ + "/country-list.json").list()->size());
  EXPECT_EQ(str(ResourceLoader::loadListAs<CountryRecord>()[0]->regionCode), "US");
}

// The region is ignored, so "ru-RU" picks ru and "en-GB" picks en. An unsupported language such as
// de falls back to en with this bundle.
TEST_F(LoaderTest, LanguageChoice) {
  struct Case {
    const char* device;
    const char* language;
    const char* title;
  };
  for (auto c : {Case{"ru-RU", "ru", "Уведомление"},
                 {"de-DE", "en", "Notice"},
                 {"tr", "tr", "Bildirim"},
                 {"en-GB", "en", "Notice"}}) {
    useDevice(c.device);
    ResourceLoader::setBundlePathForTesting(sample_);
    EXPECT_EQ(ResourceLoader::pickLanguage(), c.language) << c.device;
    EXPECT_EQ(str(ResourceLoader::loadLocalizedTableAs<LocalizedTexts>()->txtAlertTitle), c.title)
        << c.device;
  }
}

// Empty parts between commas are skipped, both when matching and when falling back to the first
// supported language. ",ru,en" on a German device gives ru, not an empty name; with no real entry
// at all, the result is empty.
TEST_F(LoaderTest, EmptyCandidatesInTheSupportedLanguagesMatchNothing) {
  struct Case {
    const char* supported;
    const char* device;
    const char* language;
  } cases[] = {
      {",ru,en", "ru-RU", "ru"}, {"en,,ru", "ru-RU", "ru"}, {",ru,en", "de-DE", "ru"},
      {"ru,", "tr-TR", "ru"},    {",", "en-US", ""},        {"", "en-US", ""},
  };
  for (const auto& c : cases) {
    useDevice(c.device);
    std::string dir = copyOf(sample_);
    Dict table = *ResourceLoader::readJsonFile(dir + "/SdkStrings.json").dict();
    table.set("supportedLanguages", Value(c.supported));
    // Written as plain JSON, which the loader accepts as well as the scrambled form.
    files::writeFileAtomically(dir + "/SdkStrings.json", Value(table).toJson());
    ResourceLoader::setBundlePathForTesting(dir);
    EXPECT_EQ(ResourceLoader::pickLanguage(), c.language) << '"' << c.supported << "\" on " << c.device;
  }
}

TEST_F(LoaderTest, MissingLanguageEntryLeavesTheFieldEmpty) {
  useDevice("tr-TR");
  std::string dir = copyOf(sample_);
  Value texts = ResourceLoader::readJsonFile(dir + "/LocalizedTexts.json");
  Dict d = *texts.dict();
  // With just an English entry, a Turkish device gets no text: the fallback applies to the choice
  // of language, not to single entries. A value that is not an object is treated the same way.
  d.set("txtLoginSuccess", Value(Dict{{"en", "Logged in"}}));
  d.set("txtPaySuccess", "not an object");
  files::writeFileAtomically(dir + "/LocalizedTexts.json", *DataCodec::scramble(bytesOf(Value(d).toJson())));
  ResourceLoader::setBundlePathForTesting(dir);
  auto t = ResourceLoader::loadLocalizedTableAs<LocalizedTexts>();
  EXPECT_FALSE(t->txtLoginSuccess);
  EXPECT_FALSE(t->txtPaySuccess);
  // An untouched entry still loads, so one bad entry does not spoil the others.
  EXPECT_EQ(str(t->txtCancelled), "İptal");
}

TEST_F(LoaderTest, MissingOrBrokenBundleGivesEmptyTables) {
  useDevice("en-US");
  ResourceLoader::setBundlePathForTesting("/nonexistent/SdkResources.bundle");
  EXPECT_FALSE(ResourceLoader::bundlePath());
  auto t = ResourceLoader::loadStringTableAs<StringTable>();
  // The table itself is never null here, so callers may read its fields directly and find texts
  // absent and numbers 0.
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->keyToken);
  EXPECT_EQ(t->serverRefusalCode, 0);
  EXPECT_FALSE(ResourceLoader::loadLocalizedTableAs<LocalizedTexts>()->txtAlertTitle);
  EXPECT_TRUE(ResourceLoader::loadListAs<CountryRecord>().empty());

  std::string dir = copyOf(sample_);
  // A file that exists but does not parse ends the same way as a missing bundle.
  files::writeFileAtomically(dir + "/SdkStrings.json", std::string_view("{broken"));
  ResourceLoader::setBundlePathForTesting(dir);
  EXPECT_FALSE(ResourceLoader::loadStringTableAs<StringTable>()->keyToken);
}

// Nothing here loads the string table by hand or calls keyMapsChanged. Mapping a record has to
// fetch the key map itself, and changing the bundle path has to replace it: "xCode" is known to
// the alternative bundle but not to the sample one, so regionCode ends up unset.
TEST_F(LoaderTest, KeyMapsComeFromTheStringTable) {
  useDevice("en-US");
  ResourceLoader::setBundlePathForTesting(alt_);
  Value country(Dict{{"xCode", "RU"}, {"name", "Russia"}, {"xDial", "+7"}});
  auto r = mapping::fromDictionary<CountryRecord>(country);
  EXPECT_EQ(str(r->regionCode), "RU");
  EXPECT_EQ(str(r->dialCode), "+7");
  ResourceLoader::setBundlePathForTesting(sample_);
  EXPECT_FALSE(mapping::fromDictionary<CountryRecord>(country)->regionCode);
}

}  // namespace
