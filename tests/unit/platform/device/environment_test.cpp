/*
 * Builds app and device folders on disk, points the shared environment at them and checks the
 * paths, profile, defaults and keychain that follow. Calling setUp again on the same two folders
 * stands for the next launch, so a test can tell what is kept on disk from what is lost. Some
 * tests rewrite Info.json or device.json between launches to get another app or a damaged profile.
 * The environment is one shared object: a reference to it shows the new values after the next
 * set-up.
 */
#include "platform/device/environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/device/device_profile.h"
#include "platform/device/locale.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"
#include "tests/support/testing.h"

using namespace platform;
using sdk_testing::FreshDevice;

namespace {

// An app template laid out like bundle/, with values of its own.
std::string makeTemplate(const std::string& bundleId) {
  std::string dir = sdk_testing::makeTempDir("app-template");
  files::writeFileAtomically(
      files::joinPath(dir, "Info.json"),
      Value(Dict{{"CFBundleIdentifier", bundleId}, {"CFBundleShortVersionString", "4.2"}}).toJson());
  files::writeFileAtomically(files::joinPath(dir, "SdkResources.bundle/sub/Strings.json"),
                             std::string_view("{}"));
  // A folder the copy must leave out; CopiesTheAppTemplate checks that it does not appear in the
  // app.
  files::writeFileAtomically(files::joinPath(dir, "Frameworks/Engine.so"), std::string_view("not copied"));
  return dir;
}

}  // namespace

TEST_F(FreshDevice, LaysOutAFreshAppAndDevice) {
  EXPECT_EQ(files::parentPath(env().appDir()), files::parentPath(env().deviceDir()));
  EXPECT_FALSE(env().bundleId().empty());
  EXPECT_TRUE(files::exists(files::joinPath(env().appDir(), "Info.json")));
  EXPECT_TRUE(files::exists(files::joinPath(env().deviceDir(), "device.json")));
  EXPECT_EQ(env().containerDir(), env().deviceDir() + "/apps/" + env().bundleId());
  for (const auto& dir : {env().keychainDir(), env().photosDir(), env().servicesDir(), env().storeDir(),
                          env().cachesDir(), env().preferencesDir()})
    EXPECT_TRUE(files::isDirectory(dir)) << dir;
  EXPECT_EQ(env().cachesDir(), env().containerDir() + "/Library/Caches");
  EXPECT_EQ(env().receiptPath(), env().containerDir() + "/StoreKit/receipt");
  EXPECT_EQ(UserDefaults::standard().path(),
            env().containerDir() + "/Library/Preferences/" + env().bundleId() + ".json");
  EXPECT_EQ(Keychain::shared().folder(), env().keychainDir());
  EXPECT_TRUE(MainLoop::shared().isManual());
  EXPECT_EQ(env().pathForResource("Info", "json"), env().appDir() + "/Info.json");
  EXPECT_EQ(env().pathForResource("Missing", "json"), "");
}

TEST_F(FreshDevice, CopiesTheAppTemplate) {
  std::string templ = makeTemplate("com.other.game");
  Environment& e = Environment::setUpFresh({}, templ);
  EXPECT_EQ(e.bundleId(), "com.other.game");
  EXPECT_EQ(e.info()["CFBundleShortVersionString"].textOr(), "4.2");
  EXPECT_TRUE(files::exists(e.appDir() + "/SdkResources.bundle/sub/Strings.json"));
  EXPECT_FALSE(files::exists(e.appDir() + "/Frameworks"));
  EXPECT_EQ(e.containerDir(), e.deviceDir() + "/apps/com.other.game");
  // The app and device folders are siblings, so removing their common parent clears both. This
  // test calls Environment directly and therefore registers the removal itself.
  sdk_testing::removeAtExit(files::parentPath(e.appDir()));
}

TEST_F(FreshDevice, TheSampleBundleServesAsTemplate) {
  std::string sample = sdk_testing::sampleBundlePath();
  if (!files::exists(sample + "/Info.json")) GTEST_SKIP() << "no sample bundle in this tree";
  Environment& e = sdk_testing::freshDevice({}, sample);
  Value info = Value::parseJson(*files::readText(sample + "/Info.json"));
  EXPECT_EQ(e.bundleId(), info["CFBundleIdentifier"].textOr());
  EXPECT_EQ(files::listDirectory(e.appDir() + "/SdkResources.bundle"),
            files::listDirectory(sample + "/SdkResources.bundle"));
}

TEST_F(FreshDevice, ReadsTheProfileAndKeepsOneVendorIdPerApp) {
  DeviceProfile p;
  p.name = "Bench Phone";
  p.preferredLanguages = {"zh-Hans-CN", "en"};
  p.region = "TW";
  p.timeZone = "Asia/Taipei";
  Environment& e = sdk_testing::freshDevice(p);
  EXPECT_EQ(e.profile().name, "Bench Phone");
  // Taken as a copy, since the profile behind e changes with the next set-up. The 36 characters
  // fit the usual text form of a UUID.
  std::string vendorId = e.profile().vendorId;
  EXPECT_EQ(vendorId.size(), 36u);

  Environment::setUp(e.appDir(), e.deviceDir());  // the next launch
  EXPECT_EQ(e.profile().vendorId, vendorId);
  EXPECT_EQ(Locale::preferredLanguages(), p.preferredLanguages);
  EXPECT_EQ(Locale::languageCode(), "zh");
  EXPECT_EQ(Locale::regionCode(), "TW");
  // The language comes from the first preferred language and the region from the profile's own
  // field: "zh-Hans-CN" with "TW" gives "zh_TW", without the script and without CN.
  EXPECT_EQ(Locale::identifier(), "zh_TW");
  EXPECT_EQ(Locale::timeZoneName(), "Asia/Taipei");
  // The system's own entries, as every app's defaults see them.
  EXPECT_EQ(UserDefaults::standard().value("AppleLanguages"), Value(List{"zh-Hans-CN", "en"}));
  EXPECT_EQ(UserDefaults::standard().text("AppleLocale"), "zh_TW");

  // Another app on the same device gets an id of its own.
  files::writeFileAtomically(e.appDir() + "/Info.json",
                             Value(Dict{{"CFBundleIdentifier", "com.b"}}).toJson());
  Environment::setUp(e.appDir(), e.deviceDir());
  EXPECT_NE(e.profile().vendorId, vendorId);

  // A profile that names the id wins.
  p.vendorId = "FIXED";
  EXPECT_EQ(sdk_testing::freshDevice(p).profile().vendorId, "FIXED");
}

TEST_F(FreshDevice, ABrokenProfileGivesTheDefaultsAndSaysSo) {
  // The JSON is cut off after the colon, so it cannot be parsed. Set-up still goes through: the
  // raw value keeps the error, the name is the default one, and a vendor id is filled in.
  files::writeFileAtomically(env().deviceDir() + "/device.json", std::string_view("{\"name\": "));
  Environment& e = Environment::setUp(env().appDir(), env().deviceDir());
  EXPECT_TRUE(e.profile().raw.isError());
  EXPECT_EQ(e.profile().name, DeviceProfile{}.name);
  EXPECT_FALSE(e.profile().vendorId.empty());
}

// Puts something in each place first, then reinstalls: this app's caches, receipt and defaults go,
// while photos, the keychain and a neighbouring app's files stay.
TEST_F(FreshDevice, ReinstallRemovesTheContainerAndKeepsTheKeychain) {
  std::string bundle = env().bundleId();
  files::writeFileAtomically(env().cachesDir() + "/log.txt", std::string_view("x"));
  files::writeFileAtomically(env().receiptPath(), std::string_view("receipt"));
  files::writeFileAtomically(env().photosDir() + "/1.png", std::string_view("png"));
  files::writeFileAtomically(env().deviceDir() + "/apps/com.neighbour/keep.txt", std::string_view("n"));
  ASSERT_TRUE(UserDefaults::standard().setText("seen", "yes"));
  ASSERT_TRUE(Keychain::shared().writeText(bundle, "deviceId", "SERVER-ID"));
  std::string vendorId = env().profile().vendorId;

  reinstallApp();

  EXPECT_FALSE(files::exists(env().cachesDir() + "/log.txt"));
  EXPECT_FALSE(files::exists(env().receiptPath()));
  EXPECT_TRUE(files::isDirectory(env().cachesDir()));  // an empty container, as after install
  // The defaults are checked both before and after the next set-up, so the old value may survive
  // neither in memory nor on disk.
  EXPECT_EQ(UserDefaults::standard().text("seen"), std::nullopt);
  EXPECT_TRUE(files::exists(env().photosDir() + "/1.png"));
  EXPECT_TRUE(files::exists(env().deviceDir() + "/apps/com.neighbour/keep.txt"));

  Environment::setUp(env().appDir(), env().deviceDir());  // launch of the new install
  EXPECT_EQ(Keychain::shared().readText(bundle, "deviceId"), "SERVER-ID");
  EXPECT_EQ(UserDefaults::standard().text("seen"), std::nullopt);
  EXPECT_EQ(env().profile().vendorId, vendorId);
}

// Joined unchanged to the apps folder, ".." would name the device folder, an empty id the apps
// folder itself, and "a/../../b" a folder b beside apps. For each id the container must be a
// direct child of apps, and the defaults file a direct child of the preferences folder.
TEST_F(FreshDevice, ABundleIdCannotTakeTheContainerOutsideApps) {
  for (const char* id : {"../../victim", "..", "", "a/../../b"}) {
    files::writeFileAtomically(env().appDir() + "/Info.json",
                               Value(Dict{{"CFBundleIdentifier", id}}).toJson());
    files::writeFileAtomically(env().deviceDir() + "/victim/data.txt", std::string_view("precious"));
    Environment& e = Environment::setUp(env().appDir(), env().deviceDir());
    EXPECT_EQ(files::parentPath(e.containerDir()), e.deviceDir() + "/apps") << id;
    EXPECT_EQ(files::parentPath(e.userDefaultsPath()), e.preferencesDir()) << id;
    // Deleting puts the container path to the test: if it reached the device folder, device.json
    // and victim would go with it.
    e.deleteAppContainer();
    EXPECT_TRUE(files::exists(e.deviceDir() + "/victim/data.txt")) << id;
    EXPECT_TRUE(files::exists(e.deviceDir() + "/device.json")) << id;
  }
}

TEST_F(FreshDevice, EmptyFolderNamesAreRefusedAndRelativeOnesMadeAbsolute) {
  std::string app = env().appDir(), device = env().deviceDir();
  // Each call has one empty folder name and is refused as a whole, so the earlier environment
  // stays in place.
  Environment::setUp("", device);
  Environment::setUp(app, "");
  EXPECT_EQ(Environment::shared().appDir(), app);
  EXPECT_EQ(Environment::shared().deviceDir(), device);

  std::string base = sdk_testing::makeTempDir("env-relative");
  std::string cwd = std::filesystem::current_path().string();
  // The working directory is switched just for the set-up and put back before the checks, so the
  // paths must become absolute during setUp and not when they are read.
  std::filesystem::current_path(base);
  Environment& e = Environment::setUp("app", "device");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(e.deviceDir(), base + "/device");
  EXPECT_TRUE(files::exists(base + "/device/keychain"));
}
