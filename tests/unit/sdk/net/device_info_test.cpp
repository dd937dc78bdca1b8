/*
 * Checks what the SDK reports about the app and the device, and the network and tracking states
 * behind it. Tests change the device profile, build the dictionaries again and look values up
 * through the key maps of the string table, so the names sent are never written out here. Network
 * and tracking answers arrive through the main loop, which the tests advance by hand; nothing
 * arrives until they do. The device id has storage of its own in the keychain and outlives a
 * reinstall.
 */
#include "sdk/net/device_info.h"

#include <gtest/gtest.h>

#include "platform/device/interface_orientation.h"
#include "platform/foundation/app_notifications.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/notification_center.h"
#include "platform/security/keychain.h"
#include "sdk/net/app_info.h"
#include "sdk/net/common_params.h"
#include "tests/unit/sdk/net/api_fixture.h"

using namespace sdk;
using platform::Value;

namespace {

class DeviceInfoTest : public api_testing::ApiFixture {
 protected:
  platform::DeviceProfile& profile_() { return env().mutableProfile(); }
  Dict common() { return SdkConfig::shared().commonParams()->dictionary(); }
  Dict device() { return SdkConfig::shared().deviceInfo()->dictionary(); }
  const Dict& deviceMap() { return strings().keyMapDeviceInfo.entries(); }
  // Falls back to the field's own name when the key map has no entry for it.
  std::string deviceKey(const char* field) { return deviceMap()[field].textOr(field); }
  // Looks under the app's real bundle id, not the override. A missing entry and an empty one both
  // give "".
  std::string storedId() {
    return platform::Keychain::shared().readText(*AppInfo::bundleId(), key(strings().keyDevice)).value_or("");
  }
};

}  // namespace

TEST_F(DeviceInfoTest, CommonParamsFollowTheKeyMapAndTheOverrides) {
  profile_().advertisingId = "5A1C2B7E-94F0-4D3B-8E61-2C9A0F7D4B13";
  profile_().trackingStatus = TrackingPermission::kAuthorized;
  Dict p = common();
  const Dict& km = strings().keyMapCommonParams.entries();
  EXPECT_EQ(Value(p).atPath(km["appKey"].textOr()).textOr(), SdkConfig::shared().appKey());
  EXPECT_EQ(Value(p).atPath(km["bundleId"].textOr()).textOr(), "test.velmora.demo");
  EXPECT_EQ(Value(p).atPath(km["appVersion"].textOr()).textOr(), "1.4.2");
  EXPECT_EQ(Value(p).atPath(km["appName"].textOr()).textOr(), "Velmora Demo");
  EXPECT_EQ(Value(p).atPath(km["sdkScheme"].textOr()).textOr(), key(strings().sdkSchemePrefix));
  // The device id sits inside the device object, where init adds the device description.
  std::string idPath = km["deviceId"].textOr();
  // rfind with position 0 is a prefix test: the path must start with the device object's key and a
  // dot.
  ASSERT_EQ(idPath.rfind(key(strings().keyDevice) + ".", 0), 0u) << idPath;
  EXPECT_EQ(Value(p).atPath(idPath).textOr(), env().profile().advertisingId);

  SdkConfig::shared().setBundleIdOverride(std::string("com.other.id"));
  SdkConfig::shared().setAppVersionOverride(std::string("9.9"));
  p = common();
  EXPECT_EQ(Value(p).atPath(km["bundleId"].textOr()).textOr(), "com.other.id");
  EXPECT_EQ(Value(p).atPath(km["appVersion"].textOr()).textOr(), "9.9");
  // The device id stays under the real bundle id.
  CommonParams::setDeviceId(std::string("SRV-1"));
  EXPECT_EQ(storedId(), "SRV-1");
  // Nothing may be stored under the override, or the id would be lost when the override changes.
  EXPECT_FALSE(platform::Keychain::shared().readText("com.other.id", key(strings().keyDevice)));
}

TEST_F(DeviceInfoTest, DeviceIdFallsBackThenKeepsTheServersIdAcrossReinstalls) {
  profile_().advertisingId = "5A1C2B7E-94F0-4D3B-8E61-2C9A0F7D4B13";
  profile_().trackingStatus = TrackingPermission::kAuthorized;
  EXPECT_EQ(CommonParams::currentDeviceId(), env().profile().advertisingId);
  EXPECT_EQ(storedId(), "");  // fallbacks are not stored
  // Without tracking the system gives every device the all-zero identifier: not an id.
  profile_().trackingStatus = TrackingPermission::kDenied;
  std::string fresh = CommonParams::currentDeviceId();
  // A UUID in text form has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
  EXPECT_EQ(fresh.size(), 36u);
  EXPECT_NE(fresh, TrackingPermission::kZeroAdvertisingIdentifier);
  // Neither a missing nor an empty id may count as an answer from the server; storing one would
  // replace the fallbacks with nothing.
  CommonParams::setDeviceId(std::nullopt);
  CommonParams::setDeviceId(std::string());
  EXPECT_EQ(storedId(), "");

  CommonParams::setDeviceId(std::string("SRV-7"));
  reinstallApp();
  // Clears the state held in memory, so the id read next can only come from the keychain.
  sdk_testing::ScopedSdkState::resetAll();  // and relaunch
  EXPECT_EQ(CommonParams::currentDeviceId(), "SRV-7");

  // Without an advertising id and nothing stored, every read makes a new UUID.
  platform::Keychain::shared().removeService(*AppInfo::bundleId());
  profile_().advertisingId.clear();
  std::string a = CommonParams::currentDeviceId(), b = CommonParams::currentDeviceId();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
}

TEST_F(DeviceInfoTest, DeviceDescriptionComesFromTheProfile) {
  profile_().machine = "iPhone16,1";
  profile_().scale = 2.0;
  Dict d = device();
  EXPECT_EQ(d[deviceKey("deviceModel")].textOr(), "iPhone16,1");
  EXPECT_EQ(AppInfo::deviceModel(), "iPhone16,1");
  // A whole scale is written without decimals: 2.0 becomes "2".
  EXPECT_EQ(d[deviceKey("screenScale")].textOr(), "2");
  EXPECT_EQ(d[deviceKey("osName")].textOr(), key(strings().deviceOsName));
  EXPECT_EQ(d[deviceKey("language")].textOr(), "en-US");
  EXPECT_EQ(d[deviceKey("networkType")].textOr(), "none");
  // The default "absent" tells an empty value from a missing key: this field is sent even when it
  // is empty.
  EXPECT_EQ(d[deviceKey("attributionId")].textOr("absent"), "");
  EXPECT_EQ(d[deviceKey("containerId")].textOr(), "test.velmora.demo");
  EXPECT_FALSE(d.contains(deviceKey("launchUrl")));  // absent fields are left out
  SdkConfig::shared().setLaunchUrl(std::string("vlmsdk://open"));
  EXPECT_EQ(device()[deviceKey("launchUrl")].textOr(), "vlmsdk://open");
}

TEST_F(DeviceInfoTest, OrientationIsTheInterfacesCurrentOnePortraitOnlyForTheTwoPortraitOnes) {
  struct Case {
    int launch;  // the profile's
    int turned;  // -1: the interface has not turned
    bool portrait;
  } cases[] = {
      {1, -1, true},  {2, -1, true}, {3, -1, false},
      {4, -1, false}, {0, -1, true},  // a launch orientation not determined: the interface starts upright
      {1, 3, false},  {3, 1, true},  {3, 2, true},
      {1, 4, false},  {1, 0, false},  // the interface itself not determined
  };
  // Once the interface has turned, the launch value no longer counts: launch 1 turned to 3 is
  // landscape. The value 0 depends on where it comes from, as it gives portrait at launch but
  // landscape when it is the interface's own state.
  for (const auto& c : cases) {
    // Drops the turn of the row before, which would otherwise hide this row's launch orientation.
    platform::InterfaceOrientationState::reset();
    profile_().orientation = c.launch;
    if (c.turned >= 0) platform::InterfaceOrientationState::set(c.turned);
    EXPECT_EQ(device()[deviceKey("orientation")].textOr(),
              key(c.portrait ? strings().orientationPortrait : strings().orientationLandscape))
        << c.launch << " turned " << c.turned;
  }
  platform::InterfaceOrientationState::reset();
}

TEST_F(DeviceInfoTest, AdvertisingIdIsAllZerosUnlessTrackingIsAuthorised) {
  const std::string own = "5A1C2B7E-94F0-4D3B-8E61-2C9A0F7D4B13";
  // The system's placeholder for an identifier it withholds. It is still sent as the idfa, whereas
  // the device id refuses it and falls back to a new UUID.
  const std::string zeros = "00000000-0000-0000-0000-000000000000";
  struct Case {
    const char* system;
    int status;
    std::string expected;
  } cases[] = {
      {"17.5", 3, own},   {"17.5", 0, zeros}, {"17.5", 1, zeros},
      {"17.5", 2, zeros}, {"14.0", 2, zeros}, {"13.7", 0, own},  // no tracking permission before 14
  };
  profile_().advertisingId = own;
  for (const auto& c : cases) {
    profile_().systemVersion = c.system;
    profile_().trackingStatus = c.status;
    EXPECT_EQ(AppInfo::idfa(), c.expected) << c.system << " status " << c.status;
    EXPECT_EQ(device()[deviceKey("idfa")].textOr(), c.expected) << c.system << " status " << c.status;
  }

  // The player's answer to the prompt decides from then on.
  profile_().systemVersion = "17.5";
  profile_().trackingStatus = 0;
  profile_().trackingAnswerDelay = 0;
  for (int answer : {2, 3}) {
    // Forgets the answer of the pass before, so that this request gets the new one.
    TrackingPermission::resetForTesting();
    profile_().trackingAnswer = answer;
    TrackingPermission::request(nullptr);
    // Even with a delay of 0 the answer arrives through the main loop, so the clock has to move
    // before it can be read.
    platform::MainLoop::shared().advance(0.01);
    EXPECT_EQ(AppInfo::idfa(), answer == 3 ? own : zeros) << answer;
  }
  TrackingPermission::resetForTesting();
}

TEST_F(DeviceInfoTest, HasSimNeedsCountryNetworkAndRadio) {
  // One carrier must have all three parts: a country other than "000", a network that is neither
  // empty nor "00", and a radio. The last row shows that a usable second carrier is enough when
  // the first is not.
  struct Case {
    Value carriers;
    bool hasSim;
  } cases[] = {
      {List{}, false},
      {List{Dict{{"mcc", "250"}, {"mnc", "01"}, {"radio", "LTE"}}}, true},
      {List{Dict{{"mcc", "250"}, {"mnc", "00"}, {"radio", "LTE"}}}, false},
      {List{Dict{{"mcc", "000"}, {"mnc", "01"}, {"radio", "LTE"}}}, false},
      {List{Dict{{"mcc", "250"}, {"mnc", ""}, {"radio", "LTE"}}}, false},
      {List{Dict{{"mcc", "250"}, {"mnc", "01"}}}, false},
      {List{Dict{{"mcc", "250"}, {"mnc", "00"}, {"radio", "LTE"}},
            Dict{{"mcc", "310"}, {"mnc", "260"}, {"radio", "NR"}}},
       true},
  };
  for (const auto& c : cases) {
    profile_().carriers = *c.carriers.list();
    EXPECT_EQ(AppInfo::hasSim(), c.hasSim) << c.carriers.toJson();
    // The default is the opposite of the expected value, so a missing key fails the check instead
    // of passing as false.
    EXPECT_EQ(device()[deviceKey("hasSim")].boolOr(!c.hasSim), c.hasSim);
  }
}

TEST_F(DeviceInfoTest, NetworkMonitorKeepsTheFirstUsableKind) {
  auto& loop = platform::MainLoop::shared();
  // Wi-Fi and cellular keep their names, while a wired connection is reported as "other".
  for (auto [state, type] : {std::pair{"wifi", "wifi"}, {"cellular", "cellular"}, {"wired", "other"}}) {
    // Monitoring ends at the first usable path and keeps its kind, so each pass has to clear the
    // result of the one before.
    NetworkMonitor::resetForTesting();
    profile_().networkState = state;
    std::vector<bool> updates;
    NetworkMonitor::start([&](bool reachable) { updates.push_back(reachable); });
    loop.advance(0.01);
    EXPECT_EQ(NetworkMonitor::networkType(), type);
    EXPECT_TRUE(NetworkMonitor::isReachable());
    EXPECT_EQ(updates, std::vector<bool>{true});
    EXPECT_FALSE(NetworkMonitor::isMonitoring());  // done after the first satisfied path
  }

  NetworkMonitor::resetForTesting();
  profile_().networkState = "wifi";
  // The device is offline for the first 5 seconds. The first update is therefore false and
  // monitoring goes on; advancing 6 seconds passes the limit and brings the second update, true.
  profile_().offlineUntil = loop.now() + 5;
  std::vector<bool> updates;
  NetworkMonitor::start([&](bool reachable) { updates.push_back(reachable); });
  loop.advance(0.01);
  EXPECT_EQ(NetworkMonitor::networkType(), "none");
  EXPECT_TRUE(NetworkMonitor::isMonitoring());
  loop.advance(6);
  EXPECT_EQ(NetworkMonitor::networkType(), "wifi");
  EXPECT_EQ(updates, (std::vector<bool>{false, true}));
}

namespace {

class TrackingTest : public DeviceInfoTest {
 protected:
  void becomeActive() {
    platform::NotificationCenter::shared().post(platform::kAppDidBecomeActiveNotification);
  }
  void resignActive() {
    platform::NotificationCenter::shared().post(platform::kAppWillResignActiveNotification);
  }
  void advance(double s) { platform::MainLoop::shared().advance(s); }
  void request() {
    TrackingAuthorization::request([this](const Text& s) {
      results.push_back(s.value_or("<none>"));
      finishedAt = platform::MainLoop::shared().now();
    });
  }
  std::vector<std::string> results;
  double finishedAt = -1;
};

}  // namespace

TEST_F(TrackingTest, ADecidedStatusCompletesAtOnce) {
  profile_().trackingStatus = 2;
  request();
  EXPECT_EQ(results, std::vector<std::string>{key(strings().attStatusDenied)});
  request();  // once per process
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(TrackingTest, OlderSystemsCompleteWithoutAStatus) {
  profile_().systemVersion = "13.7";
  // Completes without activation and without moving the clock, since these systems have no
  // permission to ask for.
  request();
  EXPECT_EQ(results, std::vector<std::string>{"<none>"});
}

TEST_F(TrackingTest, AsksSixSecondsAfterTheAppBecomesActive) {
  profile_().trackingAnswer = 3;
  profile_().trackingAnswerDelay = 0.5;
  request();
  advance(30);
  EXPECT_TRUE(results.empty());  // waits for activation however long it takes
  EXPECT_TRUE(TrackingAuthorization::isInProgress());
  request();  // ignored while running
  becomeActive();
  double activeAt = platform::MainLoop::shared().now();
  // The prompt comes 6 seconds after activation and the answer 0.5 later, at 6.5. Nothing may have
  // arrived at 6.4, and by 6.6 it must have.
  advance(6.4);
  EXPECT_TRUE(results.empty());
  advance(0.2);
  EXPECT_EQ(results, std::vector<std::string>{key(strings().attStatusAuthorized)});
  // The time is taken inside the callback, so it shows the exact 6.5 seconds and not the 6.6 to
  // which the clock was advanced.
  EXPECT_NEAR(finishedAt - activeAt, 6.5, 1e-6);
  EXPECT_EQ(TrackingPermission::status(), 3);
  EXPECT_FALSE(TrackingAuthorization::isInProgress());
}

TEST_F(TrackingTest, LeavingTheAppPostponesThePromptToTheNextActivation) {
  profile_().trackingAnswerDelay = 0;
  request();
  becomeActive();
  advance(2);
  resignActive();
  // Goes well past the 6 seconds counted from the first activation, to show that no prompt appears
  // while the app is inactive.
  advance(10);
  EXPECT_TRUE(results.empty());
  becomeActive();
  // The second activation asks at once: 0.01 seconds are enough, without another wait of 6.
  advance(0.01);
  EXPECT_EQ(results, std::vector<std::string>{key(strings().attStatusAuthorized)});
}

TEST_F(TrackingTest, AnUndecidedAnswerIsPolledTenTimesASecondApart) {
  profile_().trackingAnswer = 0;  // the player dismisses the prompt
  profile_().trackingAnswerDelay = 0;
  request();
  becomeActive();
  double activeAt = platform::MainLoop::shared().now();
  // The prompt comes at 6 seconds and ten polls follow, one second apart, so the end is at 6 + 10
  // = 16. At 15.5 the last poll is still to come; one second more passes it.
  advance(6 + 9.5);
  EXPECT_TRUE(results.empty());
  advance(1);
  // After the last poll the undecided status itself is reported, so the caller is not left
  // waiting.
  EXPECT_EQ(results, std::vector<std::string>{key(strings().attStatusNotDetermined)});
  EXPECT_NEAR(finishedAt - activeAt, 16, 1e-6);
}

TEST(TrackingTexts, OtherStatusesUseTheFormat) {
  // This test has no fixture, so it sets up the SDK state and the sample bundle itself; statusText
  // takes its texts from that bundle's string table.
  sdk_testing::ScopedSdkState state;
  sdk_testing::freshDevice({}, sdk_testing::sampleBundlePath());
  // A status without a text of its own is written out with its number, while -1 has its own entry
  // in the table.
  EXPECT_EQ(TrackingAuthorization::statusText(7), "unknown (7)");
  EXPECT_EQ(TrackingAuthorization::statusText(-1),
            str(SdkConfig::shared().stringTable()->attStatusUnsupported));
}
