// The UI tables on both bundles and in each of their languages. Expected values are read from
// the bundle files themselves, so nothing here depends on what the sample deploys.
#include "sdk/ui/ui_tables.h"

#include <gtest/gtest.h>

#include "platform/foundation/files.h"
#include "sdk/resources/data_codec.h"
#include "tests/unit/sdk/ui/ui_test_support.h"

namespace {

using namespace sdk;
using platform::Value;
using ui_testing::Bundle;

// Compares the theme and text records that StyleFactory hands out with the JSON files they come
// from. The string table file holds the theme values and also names the localized texts file, so
// both helpers start from it. The tests walk the fields of UiTheme and UiTexts through their type
// information, which brings a newly added field under the checks without a change here. The
// parameterized tests run once per bundle, and the last test sets the two bundles side by side.
Value stringTableFile(const Bundle& b) {
  return ResourceLoader::readJsonFile(b.resources() + "/" + ResourceLoader::kStringTableFileName);
}

// Each bundle may name its texts file differently, so the name is looked up in the string table
// rather than fixed here.
Value localizedFile(const Bundle& b) {
  std::string name = stringTableFile(b)["fileLocalizedTexts"].textOr();
  return ResourceLoader::readJsonFile(b.resources() + "/" + name);
}

// There is no SetUp: tests that need a running device call useBundle themselves, and the others
// only read files.
class UiTablesTest : public ::testing::TestWithParam<Bundle> {
 protected:
  void TearDown() override { ui_testing::tearDownBundle(); }
};

TEST_P(UiTablesTest, EveryEntryIsInTheBundleWithItsKindAndEveryLanguage) {
  Value table = stringTableFile(GetParam());
  ASSERT_TRUE(table.isDict());
  for (const FieldInfo* f : UiTheme::staticType().fields()) {
    const Value& v = table[f->name];
    ASSERT_FALSE(v.isNone()) << f->name;
    // A new record for each field, so that nothing set earlier can affect the result.
    auto fresh = UiTheme::staticType().create();
    // convertScalar shapes the JSON value for the field's declared type, and set answers whether
    // the field took it.
    EXPECT_TRUE(f->set(*fresh, mapping::convertScalar(v, f->typeName))) << f->name << " has the wrong kind";
  }
  Value texts = localizedFile(GetParam());
  for (const FieldInfo* f : UiTexts::staticType().fields())
    for (const char* language : {"en", "ru", "tr"})
      EXPECT_FALSE(platform::isBlank(texts[f->name][language])) << f->name << " in " << language;
}

TEST_P(UiTablesTest, TablesLoadInTheDeviceLanguageAndAreKept) {
  Value table = stringTableFile(GetParam());
  Value texts = localizedFile(GetParam());
  // de-DE has no texts of its own and must fall back to English.
  for (auto [device, language] :
       {std::pair{"en-US", "en"}, {"ru-RU", "ru"}, {"tr-TR", "tr"}, {"de-DE", "en"}}) {
    // Starts afresh for each language; otherwise the tables kept from the previous pass would be
    // compared.
    ui_testing::useBundle(GetParam(), device);
    auto theme = StyleFactory::uiTheme();
    auto ui = StyleFactory::uiTexts();
    auto expected = UiTheme::staticType().create();
    for (const FieldInfo* f : UiTheme::staticType().fields()) {
      // The expected value goes through the same conversion, so both sides are compared as typed
      // fields and not as raw JSON.
      f->set(*expected, mapping::convertScalar(table[f->name], f->typeName));
      EXPECT_EQ(f->get(*theme), f->get(*expected)) << f->name;
    }
    for (const FieldInfo* f : UiTexts::staticType().fields())
      EXPECT_EQ(f->get(*ui), texts[f->name][language]) << f->name << " on " << device;
    // The agreement label colours its link inside the sentence: the deployment keeps the name
    // inside the sentence in every language.
    EXPECT_NE(str(ui->txtAgreementSentence).find(str(ui->uiAgreementName)), std::string::npos) << device;
    // A second request must return the object already loaded, not load another.
    EXPECT_EQ(StyleFactory::uiTheme(), theme);
    EXPECT_EQ(StyleFactory::uiTexts(), ui);
  }
}

TEST_P(UiTablesTest, EveryImageEntryLoadsFromTheBundle) {
  ui_testing::useBundle(GetParam());
  auto theme = StyleFactory::uiTheme();
  int images = 0;
  for (const FieldInfo* f : UiTheme::staticType().fields()) {
    // Image entries are known only by the "icon" prefix of their field name; rfind from position 0
    // tests just the start.
    if (f->name.rfind("icon", 0) != 0) continue;
    ++images;
    Value value = f->get(*theme);
    Text name = value.text() ? Text(*value.text()) : Text();
    EXPECT_TRUE(bundleImage(name)) << f->name << " = " << str(name);
  }
  // Keeps the loop from passing because no field matched the prefix.
  EXPECT_GE(images, 11);
}

INSTANTIATE_TEST_SUITE_P(Bundles, UiTablesTest, ::testing::ValuesIn(ui_testing::bothBundles()),
                         ui_testing::bundleName);

TEST(UiTables, TheTwoBundlesDeployOtherValues) {
  auto bundles = ui_testing::bothBundles();
  std::vector<Dict> themes, texts;
  for (const auto& b : bundles) {
    ui_testing::useBundle(b, "ru-RU");
    // Taken as dictionaries now, because the next useBundle resets the state behind the records.
    themes.push_back(mapping::toDictionary(*StyleFactory::uiTheme()));
    texts.push_back(mapping::toDictionary(*StyleFactory::uiTexts()));
  }
  // A plain TEST has no fixture to tear down, so it is done by hand.
  ui_testing::tearDownBundle();
  int sameTheme = 0, sameTexts = 0;
  // Each equal pair adds 1, as the comparison's bool is summed.
  for (const auto& [key, value] : themes[0]) sameTheme += themes[1][key] == value;
  for (const auto& [key, value] : texts[0]) sameTexts += texts[1][key] == value;
  // Apart from the few entries both deployments share (the partner login type, the base texts).
  EXPECT_LE(sameTheme, 3);
  EXPECT_LE(sameTexts, 3);
  // The alternative bundle stores its images scrambled: they load only through unscrambling.
  Value alt = stringTableFile(bundles[1]);
  std::string icon = bundles[1].resources() + "/" + alt["iconAccountName"].textOr();
  // The same file fails as a plain image and loads after unscrambling, which shows that it really
  // is stored scrambled.
  EXPECT_FALSE(platform::ui::Image::fromFile(icon));
  EXPECT_TRUE(DataCodec::unscrambleImage(platform::files::readFile(icon)));
}

}  // namespace
