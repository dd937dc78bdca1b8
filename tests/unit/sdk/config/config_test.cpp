/*
 * Checks the shared configuration object: its starting values, which source wins for the app key
 * and sign key, the notifications its state writes post, and the string-keyed answers turned into
 * its typed records. Tests work on the one SdkConfig::shared() and call
 * SdkConfig::resetForTesting() where they must start over midway. Expected values are mostly read
 * from the loaded string table or key maps rather than written out, so a bundle with other key
 * names passes too. Some settings live outside the configuration, such as the codec's inflate
 * limit and the bundle name, and the tests that change those put them back.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/notification_center.h"
#include "sdk/config/sdk_config.h"
#include "sdk/config/sdk_notifications.h"
#include "sdk/log/log_texts.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/resources/resource_loader.h"
#include "tests/support/testing.h"

namespace {

using platform::Dict;
using platform::NotificationCenter;
using platform::Value;
using sdk::SdkConfig;
using sdk::SdkNotifications;

class ConfigTest : public sdk_testing::FreshSampleDevice {
 protected:
  // Looked up on each use, so no reference is carried across the resets that several tests make
  // midway.
  SdkConfig& config() { return SdkConfig::shared(); }
  // The default key from the bundle's table, used as the expected value so that no test depends on
  // the literal.
  std::string tableAppKey() { return sdk::str(config().stringTable()->appKeyDefault); }
};

TEST_F(ConfigTest, StartsWithItsDocumentedValues) {
  EXPECT_EQ(config().initState(), sdk::InitState::NotStarted);
  EXPECT_EQ(config().loginState(), sdk::LoginState::LoggedOut);
  EXPECT_TRUE(config().hideCloseButton());
  EXPECT_FALSE(config().serviceStopped());
  ASSERT_TRUE(config().featureConfig());
  EXPECT_TRUE(config().featureConfig()->logEnabled);
  EXPECT_FALSE(config().featureConfig()->guestAutoLogin);
  EXPECT_FALSE(config().apiPaths());
  EXPECT_FALSE(config().partnerChannelEnabled());
  EXPECT_FALSE(tableAppKey().empty()) << "the sample bundle has an app key";
  // The two sides are separate reads: equality means the second returned the same table object,
  // not one with equal contents.
  EXPECT_EQ(config().stringTable(), config().stringTable()) << "loaded once and kept";
  EXPECT_EQ(config().localizedTexts(), config().localizedTexts());
}

TEST_F(ConfigTest, TheTablesInflateBoundBecomesTheCodecsWhenSet) {
  // The limit is static in the codec and resetting the configuration is not relied on to restore
  // it, so it is saved here and put back on the last line.
  const std::size_t saved = sdk::DataCodec::inflateLimit();
  for (std::int64_t entry : {std::int64_t{0}, std::int64_t{-5}}) {
    // A recognisable value is set before each entry, so an entry of 0 or -5 that wrongly reached
    // the codec would show as something other than 777.
    sdk::DataCodec::setInflateLimit(777);
    auto table = std::make_shared<sdk::StringTable>();
    table->maxInflatedBytes = entry;
    config().setStringTable(table);
    EXPECT_EQ(sdk::DataCodec::inflateLimit(), 777u) << "no bound in the table: " << entry;
  }
  auto table = std::make_shared<sdk::StringTable>();
  table->maxInflatedBytes = 12345;
  config().setStringTable(table);
  EXPECT_EQ(sdk::DataCodec::inflateLimit(), 12345u);
  // The alternative bundle carries a bound of its own; loading its table applies it.
  SdkConfig::resetForTesting();
  // The path changes after the reset, while no table is held. The next stringTable() call then
  // loads from the alternative bundle instead of returning the earlier table.
  sdk::ResourceLoader::setBundlePathForTesting(
      sdk_testing::sourcePath("tests/fixtures/bundle-alt/SdkResources.bundle"));
  // This read is what loads the table, so it must come before the check of the codec. The bound is
  // 16 × 1,048,576 = 16,777,216 bytes.
  EXPECT_EQ(config().stringTable()->maxInflatedBytes, std::int64_t{16} << 20);
  EXPECT_EQ(sdk::DataCodec::inflateLimit(), std::size_t{16} << 20);
  // Undoes the bundle change layer by layer: the path, the loader, the mapping's key maps and the
  // configuration. A layer left out could carry the alternative bundle's data into a later test.
  sdk::ResourceLoader::setBundlePathForTesting(std::nullopt);
  sdk::ResourceLoader::resetForTesting();
  sdk::mapping::keyMapsChanged();
  SdkConfig::resetForTesting();
  sdk::DataCodec::setInflateLimit(saved);
}

TEST_F(ConfigTest, AppKeyPrecedence) {
  struct Case {
    sdk::Text override_, set;
    const char* expected;  // nullptr: the table's value
  };
  // A non-blank override wins, then the key that was set, then the table's default. Blank means
  // white space alone: "   \n " with "set-key" gives "set-key", and "  " with nothing set falls
  // through to the table.
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {std::nullopt, "set-key", "set-key"},
      {"override-key", "set-key", "override-key"},
      {"override-key", std::nullopt, "override-key"},
      {"   \n ", "set-key", "set-key"},  // a blank override does not count
      {"  ", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from a new configuration, otherwise the override of one row would decide
    // the next.
    SdkConfig::resetForTesting();
    // A missing value skips the call altogether, so the row tests a key that was not set rather
    // than one set to empty.
    if (c.set) SdkNotifications::setAppKey(*c.set);
    if (c.override_) SdkNotifications::setAppOverrides(*c.override_, "bundle.id", "9.9");
    std::string expected = c.expected ? c.expected : tableAppKey();
    EXPECT_EQ(sdk::str(config().appKey()), expected) << sdk::str(c.override_) << " / " << sdk::str(c.set);
  }
  // The state here is that of the last row, whose app key override was blank. The bundle id and
  // version given in the same call are kept all the same.
  EXPECT_EQ(sdk::str(config().bundleIdOverride()), "bundle.id");
  EXPECT_EQ(sdk::str(config().appVersionOverride()), "9.9");
}

TEST_F(ConfigTest, SignKeyIsTheAppKeysMd5UntilTheServerSendsOne) {
  // Read before a sign key is set, so it is derived: MD5 gives 16 bytes, written as 32 hex digits.
  std::string derived = sdk::str(config().signKey());
  EXPECT_EQ(derived, sdk::DataCodec::md5Hex(tableAppKey()));
  EXPECT_EQ(derived.size(), 32u);
  config().setSignKey(std::string("server-key"));
  EXPECT_EQ(sdk::str(config().signKey()), "server-key");

  // The reset drops "server-key", which would otherwise win. The derivation then follows the app
  // key in force, here the override, and not the table's default.
  SdkConfig::resetForTesting();
  config().setAppKeyOverride(std::string("other"));
  EXPECT_EQ(sdk::str(config().signKey()), sdk::DataCodec::md5Hex(std::string_view("other")));
}

TEST_F(ConfigTest, EveryStateWritePostsTheNewValue) {
  std::vector<std::pair<std::string, Value>> posted;
  // The empty name receives notifications of every name, so login and init posts land in one list
  // in the order they were written.
  auto token = NotificationCenter::shared().addObserver(
      "", [&](const platform::Notification& n) { posted.emplace_back(n.name, n.payload); });
  config().setLoginState(sdk::LoginState::LoggedIn);
  config().setLoginState(sdk::LoginState::LoggedIn);
  config().setInitState(sdk::InitState::Done);
  // No loop turn comes between the writes and this check, so the observer has to be called within
  // each write.
  ASSERT_EQ(posted.size(), 3u) << "a write of the same value posts again";
  EXPECT_EQ(posted[0].first, SdkNotifications::loginStateChangedName());
  // The payload is the state's number, 3 for LoggedIn. The -1 fallback makes a payload that is not
  // a number fail the check.
  EXPECT_EQ(posted[0].second.intOr(-1), 3);
  EXPECT_EQ(posted[1], posted[0]);
  EXPECT_EQ(posted[2].first, SdkNotifications::initStateChangedName());
  EXPECT_EQ(posted[2].second.intOr(-1), 2);
  EXPECT_EQ(SdkNotifications::loginState(), 3u);
  EXPECT_EQ(SdkNotifications::initState(), 2u);
  EXPECT_EQ(SdkNotifications::initStateChangedName(), "InitStateChangedNotification");
  EXPECT_EQ(SdkNotifications::loginStateChangedName(), "LoginStateChangedNotification");
}

// The same over both bundles: the login-method keys differ between them.
class LoginMethodsTest : public ConfigTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Picks the app template from the test parameter, so the same body runs once with each bundle's
  // key names.
  std::string appTemplate() const override { return sdk_testing::sourcePath(GetParam()); }
};

TEST_P(LoginMethodsTest, LoginMethodsKeepOnlyEnabledDictionariesNamedByTheirType) {
  auto table = config().stringTable();
  // Both names come from the table because they differ between bundles. An empty one would make
  // the cases below test nothing, hence the assertions.
  std::string typeKey = sdk::str(table->keyLoginMethodType);
  std::string enabledKey = sdk::str(table->keyLoginMethodEnabled);
  ASSERT_FALSE(typeKey.empty());
  ASSERT_FALSE(enabledKey.empty());
  struct Case {
    const char* type;
    Value object;
    bool kept;
  };
  // An entry is kept when its enabled value reads as true: "YES", "true", 1 or a real true. A
  // missing key, a false or empty value, a dictionary as the value, and entries that are not
  // dictionaries are dropped without affecting the others.
  const Case cases[] = {
      {"yesText", Value(Dict{{enabledKey, Value("YES")}}), true},
      {"trueText", Value(Dict{{enabledKey, Value("true")}}), true},
      {"one", Value(Dict{{enabledKey, Value(1)}}), true},
      {"boolTrue", Value(Dict{{enabledKey, Value(true)}}), true},
      {"absent", Value(Dict{{"other", Value(1)}}), false},
      {"noText", Value(Dict{{enabledKey, Value("no")}}), false},
      {"zeroText", Value(Dict{{enabledKey, Value("0")}}), false},
      {"emptyText", Value(Dict{{enabledKey, Value("")}}), false},
      {"boolFalse", Value(Dict{{enabledKey, Value(false)}}), false},
      {"dictEnabled", Value(Dict{{enabledKey, Value(Dict{})}}), false},
      {"notADict", Value("enabled"), false},
      {"aList", Value(platform::List{Value(true)}), false},
  };
  // The objects carry no id of their own: each method is known by its type.
  auto feature = std::make_shared<sdk::FeatureConfig>();
  Dict methods;
  for (const auto& c : cases) methods.set(c.type, c.object);
  feature->loginMethodTable.value = Value(methods);
  config().setFeatureConfig(feature);

  auto list = config().featureConfig()->loginMethods();
  std::set<std::string> got;
  // A method without an id becomes "?", which is no case's type, so it fails the comparison
  // instead of passing unnoticed.
  for (auto& m : list) got.insert(sdk::str(m->methodId).empty() ? "?" : sdk::str(m->methodId));
  std::set<std::string> expected;
  for (const auto& c : cases)
    if (c.kept) expected.insert(c.type);
  EXPECT_EQ(got, expected);
  for (auto& m : list) EXPECT_TRUE(m->enabled);
  EXPECT_EQ(feature->loginMethods().size(), list.size());
  // Computed once: later changes of the table are not seen by the same record.
  feature->loginMethodTable.value = Value(Dict{});
  EXPECT_EQ(feature->loginMethods().size(), list.size());
}

INSTANTIATE_TEST_SUITE_P(Bundles, LoginMethodsTest, ::testing::Values("bundle", "tests/fixtures/bundle-alt"),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // paths themselves, with slashes and hyphens, cannot serve as suffixes.
                           return std::string(info.index == 0 ? "Sample" : "Alternative");
                         });

TEST_F(ConfigTest, FeatureSectionMapsThroughItsKeyMaps) {
  // Build the answer's section with whatever JSON keys the bundle's key maps name.
  auto key = [](const sdk::RecordType& type, const char* field) {
    // Falls back to the field's own name when the key map has no entry for it, so the section can
    // be built for any bundle.
    return sdk::mapping::keyMap(type)[field].textOr(field);
  };
  const auto& fc = sdk::FeatureConfig::staticType();
  Dict section;
  // Flags are given as text and as a number on purpose: "yes" must map to true and 0 to false.
  section.set(key(fc, "guestAutoLogin"), Value("yes"));
  section.set(key(fc, "logEnabled"), Value(0));
  section.set(key(fc, "logoUrl"), Value("https://cdn.test/logo.png"));
  section.set(key(fc, "floatingBall"),
              Value(Dict{{key(sdk::FloatingBallConfig::staticType(), "enabled"), Value(true)},
                         {key(sdk::FloatingBallConfig::staticType(), "icon"), Value("ball.png")}}));
  section.set(key(fc, "themeColors"),
              Value(Dict{{key(sdk::ThemeColors::staticType(), "primaryColor"), Value("#ff0000")}}));
  section.set(key(fc, "socialIds"),
              Value(Dict{{"facebookPageId", Value("fb-page")}, {"contactA", Value("a@b.c")}}));
  section.set(key(fc, "serviceLinks"),
              Value(Dict{{"userCenterUrl", Value("https://uc.test")}, {"panelSize", Value(0.8)}}));
  auto feature = sdk::mapping::fromDictionary<sdk::FeatureConfig>(Value(section));
  ASSERT_TRUE(feature);
  EXPECT_TRUE(feature->guestAutoLogin);
  EXPECT_FALSE(feature->logEnabled);
  EXPECT_EQ(sdk::str(feature->logoUrl), "https://cdn.test/logo.png");
  ASSERT_TRUE(feature->floatingBall);
  EXPECT_TRUE(feature->floatingBall->enabled);
  EXPECT_EQ(sdk::str(feature->floatingBall->icon), "ball.png");
  ASSERT_TRUE(feature->themeColors);
  EXPECT_EQ(sdk::str(feature->themeColors->primaryColor), "#ff0000");
  // The section names no such colour, so the field stays unset while its neighbour is filled.
  EXPECT_FALSE(feature->themeColors->navButtonColor);
  ASSERT_TRUE(feature->socialIds);
  EXPECT_EQ(sdk::str(feature->socialIds->facebookPageId), "fb-page");
  ASSERT_TRUE(feature->serviceLinks);
  EXPECT_DOUBLE_EQ(feature->serviceLinks->panelSize, 0.8);

  // The path table reads every field through keyMapApiPaths.
  const auto& paths = sdk::ApiPathTable::staticType();
  // Each value carries its field's name, so two fields whose keys were crossed would show up as
  // the wrong address ending.
  Dict answer;
  for (const auto& name : sdk::mapping::fieldNames(paths))
    answer.set(key(paths, name.c_str()), Value("https://s.test/" + name));
  auto table = sdk::mapping::fromDictionary<sdk::ApiPathTable>(Value(answer));
  ASSERT_TRUE(table);
  EXPECT_EQ(sdk::str(table->pathVerifyReceipt), "https://s.test/pathVerifyReceipt");
  EXPECT_EQ(sdk::str(table->pathDeleteAccount), "https://s.test/pathDeleteAccount");

  // The integration keys read every field through integrationKeysKeyMap.
  const auto& ik = sdk::IntegrationKeys::staticType();
  Dict keysSection;
  for (const auto& name : sdk::mapping::fieldNames(ik))
    keysSection.set(key(ik, name.c_str()), Value("v-" + name));
  auto keys = sdk::mapping::fromDictionary<sdk::IntegrationKeys>(Value(keysSection));
  ASSERT_TRUE(keys);
  // Adding a field to the record or removing one changes this count, which then has to be updated
  // here.
  EXPECT_EQ(sdk::mapping::fieldNames(ik).size(), 21u);
  EXPECT_EQ(sdk::str(keys->extraRegisterToken), "v-extraRegisterToken");
  EXPECT_EQ(sdk::str(keys->appsFlyerDevKey), "v-appsFlyerDevKey");
  EXPECT_EQ(sdk::str(keys->vkClientSecret), "v-vkClientSecret");
  EXPECT_EQ(sdk::str(keys->partnerCode), "v-partnerCode");
}

TEST_F(ConfigTest, PartnerChannelFollowsItsIntegrationKey) {
  EXPECT_FALSE(config().partnerChannelEnabled());
  auto keys = config().integrationKeys();
  ASSERT_TRUE(keys) << "made empty on first read";
  EXPECT_EQ(keys, config().integrationKeys());
  // The test writes straight into the record the configuration holds; no setter is called, so the
  // answer has to be worked out on each read. Blank text counts as no partner code.
  keys->partnerCode = " \n";
  EXPECT_FALSE(config().partnerChannelEnabled());
  keys->partnerCode = "code-7";
  EXPECT_TRUE(config().partnerChannelEnabled());
}

TEST_F(ConfigTest, ResourceBundleNameHasOneSourceOfTruth) {
  std::string before = sdk::ResourceBundle::name();
  config().setResourceBundleName("OtherResources");
  EXPECT_EQ(sdk::ResourceBundle::name(), "OtherResources");
  // Restores the name and checks the other direction in one step: a change made on the bundle side
  // is seen by the configuration.
  sdk::ResourceBundle::setName(before);
  EXPECT_EQ(config().resourceBundleName(), before);
}

}  // namespace

namespace {

TEST_F(ConfigTest, TheLogReadsItsFormatsFromTheConfigurationsTable) {
  // Works on a copy, so the loaded table is not edited and the other formats keep their values.
  auto table = std::make_shared<sdk::StringTable>(*config().stringTable());
  table->fmtLogQueueLabel = "custom.%@";
  config().setStringTable(table);
  EXPECT_EQ(sdk::str(sdk::LogTexts::current()->table()->fmtLogQueueLabel), "custom.%@");
}

}  // namespace
