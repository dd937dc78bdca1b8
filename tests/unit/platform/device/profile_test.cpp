/*
 * Covers the conversion between a JSON value and the device profile in both directions. Reading is
 * tolerant member by member: a value of the wrong kind or out of range leaves the default in
 * place. Writing gives back the full document, including members the profile does not know.
 * Comparing toValue() results lets one check cover the whole profile.
 */
#include <gtest/gtest.h>

#include "platform/device/device_profile.h"

using namespace platform;

namespace {

const char* kFullProfile = R"({
  "name": "Ana's iPad", "model": "iPad", "machine": "iPad13,1", "systemName": "iPadOS",
  "systemVersion": "13.7", "idiom": "pad",
  "screenWidth": 820, "screenHeight": 1180.5, "scale": 2,
  "safeArea": {"top": 24, "left": 1, "bottom": 20, "right": 2},
  "orientation": 0,
  "preferredLanguages": ["ru-RU", "en-GB"], "region": "DE", "timeZone": "Europe/Berlin",
  "advertisingId": "AAAAAAAA-1111-2222-3333-444444444444", "vendorId": "BBBBBBBB-1111-2222-3333-444444444444",
  "carriers": [{"name": "Tele", "mcc": "250", "mnc": "01", "isoCountryCode": "ru"}],
  "trackingStatus": 2, "trackingAnswer": 2, "trackingAnswerDelay": 7.5,
  "networkState": "cellular", "offlineUntil": 12,
  "hostMap": {"sdk.sandbox.test:443": "127.0.0.1:8443"},
  "trustedCertificates": ["/tmp/ca.pem"],
  "social": {"facebook": {"userId": "f1"}}, "store": {"outcome": "fail"}, "ads": {"load": "failed"},
  "futureSection": {"kept": true}
})";

}  // namespace

// No value, text that cannot be parsed and a list in place of an object lead to the same default
// profile. For the unparsed text, raw still holds the error, so a caller can tell it from an
// absent document.
TEST(DeviceProfile, MissingOrBrokenDocumentGivesTheDefaults) {
  const Value defaults = DeviceProfile{}.toValue();
  EXPECT_EQ(DeviceProfile::fromValue(Value()).toValue(), defaults);
  DeviceProfile broken = DeviceProfile::fromValue(Value::parseJson("{ not json"));
  EXPECT_TRUE(broken.raw.isError());
  EXPECT_EQ(broken.toValue(), defaults);
  EXPECT_EQ(DeviceProfile::fromValue(Value::parseJson("[1,2]")).toValue(), defaults);
}

TEST(DeviceProfile, ReadsEveryMember) {
  DeviceProfile p = DeviceProfile::fromValue(Value::parseJson(kFullProfile));
  EXPECT_EQ(p.name, "Ana's iPad");
  EXPECT_EQ(p.model, "iPad");
  EXPECT_EQ(p.machine, "iPad13,1");
  EXPECT_EQ(p.systemName, "iPadOS");
  EXPECT_EQ(p.systemVersion, "13.7");
  EXPECT_EQ(p.idiom, "pad");
  EXPECT_EQ(p.screenWidth, 820);
  EXPECT_EQ(p.screenHeight, 1180.5);
  EXPECT_EQ(p.scale, 2);
  EXPECT_EQ(p.safeArea, (EdgeInsets{24, 1, 20, 2}));
  EXPECT_EQ(p.orientation, 0);
  EXPECT_EQ(p.preferredLanguages, (std::vector<std::string>{"ru-RU", "en-GB"}));
  EXPECT_EQ(p.region, "DE");
  EXPECT_EQ(p.timeZone, "Europe/Berlin");
  EXPECT_EQ(p.advertisingId, "AAAAAAAA-1111-2222-3333-444444444444");
  EXPECT_EQ(p.vendorId, "BBBBBBBB-1111-2222-3333-444444444444");
  ASSERT_EQ(p.carriers.size(), 1u);
  EXPECT_EQ(p.carriers[0]["mnc"].textOr(), "01");
  EXPECT_EQ(p.trackingStatus, 2);
  EXPECT_EQ(p.trackingAnswer, 2);
  EXPECT_EQ(p.trackingAnswerDelay, 7.5);
  EXPECT_EQ(p.networkState, "cellular");
  EXPECT_EQ(p.offlineUntil, 12);
  EXPECT_EQ(p.hostMap["sdk.sandbox.test:443"].textOr(), "127.0.0.1:8443");
  EXPECT_EQ(p.trustedCertificates, (std::vector<std::string>{"/tmp/ca.pem"}));
  EXPECT_EQ(p.social["facebook"]["userId"].textOr(), "f1");
  EXPECT_EQ(p.store["outcome"].textOr(), "fail");
  EXPECT_EQ(p.ads["load"].textOr(), "failed");
}

TEST(DeviceProfile, WritesBackWhatItReadsAndKeepsUnknownMembers) {
  Value original = Value::parseJson(kFullProfile);
  Value written = DeviceProfile::fromValue(original).toValue();
  EXPECT_EQ(written, original);
  // The second trip goes through text as well, so nothing may be lost when 1180.5 or the nested
  // objects are written as JSON.
  EXPECT_EQ(DeviceProfile::fromValue(Value::parseJson(written.toJson())).toValue(), original);
  EXPECT_TRUE(written["futureSection"]["kept"].boolOr());
}

TEST(DeviceProfile, MembersOfTheWrongKindKeepTheirDefaults) {
  const Value defaults = DeviceProfile{}.toValue();
  // A number written as text is not converted, and 1.5 or 9 for orientation and -1 for
  // trackingStatus are refused. One wrong element spoils the whole language list: ["ru-RU", 7]
  // leaves the default languages, not "ru-RU" alone.
  const char* cases[] = {
      R"({"name": 5})",
      R"({"systemVersion": 17.5})",
      R"({"idiom": null})",
      R"({"screenWidth": "390"})",
      R"({"scale": true})",
      R"({"safeArea": [1, 2, 3, 4]})",
      R"({"safeArea": {"top": "47"}})",
      R"({"orientation": "portrait"})",
      R"({"orientation": 1.5})",
      R"({"orientation": 9})",
      R"({"preferredLanguages": "ru-RU"})",
      R"({"preferredLanguages": ["ru-RU", 7]})",
      R"({"region": ["US"]})",
      R"({"advertisingId": {}})",
      R"({"carriers": {"name": "x"}})",
      R"({"trackingStatus": "3"})",
      R"({"trackingStatus": -1})",
      R"({"trackingAnswerDelay": "soon"})",
      R"({"hostMap": ["a", "b"]})",
      R"({"trustedCertificates": "/ca.pem"})",
      R"({"social": 1, "store": "x"})",
  };
  // Comparing the whole output also shows that a refused value is not written back as if it were
  // an unknown member.
  for (const char* doc : cases) {
    EXPECT_EQ(DeviceProfile::fromValue(Value::parseJson(doc)).toValue(), defaults) << doc;
  }
}

// What counts is a whole value, not how the number is written: 3.0 gives 3, while 1.5 leaves the
// default orientation.
TEST(DeviceProfile, WholeNumbersWrittenAsDoublesAreAccepted) {
  DeviceProfile p =
      DeviceProfile::fromValue(Value::parseJson(R"({"orientation": 3.0, "trackingStatus": 1.0})"));
  EXPECT_EQ(p.orientation, 3);
  EXPECT_EQ(p.trackingStatus, 1);
  // Carriers that are not objects are dropped; the others stay.
  p = DeviceProfile::fromValue(Value::parseJson(R"({"carriers": [1, {"mcc": "310"}]})"));
  // Unlike the language list, carriers are filtered one by one: of 1 and {"mcc": "310"} the object
  // remains, so index 0 holds what was the second entry.
  ASSERT_EQ(p.carriers.size(), 1u);
  EXPECT_EQ(p.carriers[0]["mcc"].textOr(), "310");
}
