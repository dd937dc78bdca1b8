// Starting a run on a shipped device profile or a file of one's own: the members go over the
// device folder's device.json and the rest of it stays.
#include "platform/device/device_profiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/device/device_profile.h"
#include "platform/foundation/files.h"

namespace {

using platform::Value;
namespace files = platform::files;

// Gives each test a folder of its own, named after the process id and the test, so that runs side
// by side do not share a device.json.
class DeviceProfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (std::filesystem::temp_directory_path() /
           ("device-profiles-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
              .string();
    // Clears leftovers but does not create the folder. The shipped-profile test applies straight
    // to the missing folder; the others create it first because they write files into it.
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Dereferences the text without a check, so device.json must already exist, which a successful
  // apply ensures.
  platform::DeviceProfile read() {
    return platform::DeviceProfile::fromValue(Value::parseJson(*files::readText(dir + "/device.json")));
  }
  std::string dir;
};

TEST_F(DeviceProfilesTest, EachShippedProfileDescribesItsDevice) {
  struct Case {
    const char* name;
    const char* idiom;
    double width, height, scale, top, bottom;
  } cases[] = {{"phone", "phone", 375, 667, 2, 20, 0},
               {"notched-phone", "phone", 390, 844, 3, 47, 34},
               {"tablet", "pad", 820, 1180, 2, 24, 20}};
  // Ties the table to the shipped list: a profile added there fails here until it has a row.
  ASSERT_EQ(platform::shippedDeviceProfileNames().size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // Each profile goes over the one before in the same folder, so a profile must set these
    // members itself. The bottom inset runs 0, 34, 20; a tablet profile without one would keep 34.
    ASSERT_TRUE(platform::applyDeviceProfile(dir, c.name, &error)) << error;
    auto p = read();
    EXPECT_EQ(p.idiom, c.idiom);
    EXPECT_EQ(p.screenWidth, c.width);
    EXPECT_EQ(p.screenHeight, c.height);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.safeArea.top, c.top);
    EXPECT_EQ(p.safeArea.bottom, c.bottom);
  }
}

TEST_F(DeviceProfilesTest, TheRestOfTheDevicesProfileStays) {
  files::makeDirectories(dir);
  files::writeFileAtomically(dir + "/device.json",
                             R"({"region": "CN", "screenWidth": 100, "hostMap": {"a:443": "127.0.0.1:1"}})");
  ASSERT_TRUE(platform::applyDeviceProfile(dir, "tablet", nullptr));
  auto p = read();
  // The tablet profile leaves region and hostMap alone, while its width of 820 replaces the 100
  // written above.
  EXPECT_EQ(p.region, "CN");
  EXPECT_EQ(p.hostMap["a:443"], Value("127.0.0.1:1"));
  EXPECT_EQ(p.screenWidth, 820);
}

TEST_F(DeviceProfilesTest, AFileOfOnesOwnOrAFailureThatWritesNothing) {
  files::makeDirectories(dir);
  files::writeFileAtomically(dir + "/mine.json", R"({"screenWidth": 430, "scale": 3})");
  files::writeFileAtomically(dir + "/list.json", "[1]");
  ASSERT_TRUE(platform::applyDeviceProfile(dir, dir + "/mine.json", nullptr));
  // This 430 is the marker for the failures below: it must still be there after each refused
  // profile.
  EXPECT_EQ(read().screenWidth, 430);
  struct Case {
    std::string profile;
    const char* says;
  } cases[] = {{"watch", "no device profile watch"},
               {dir + "/missing.json", "cannot read"},
               {dir + "/list.json", "not a JSON object"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    std::string error;
    EXPECT_FALSE(platform::applyDeviceProfile(dir, c.profile, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(read().screenWidth, 430) << "nothing written";
  }
}

}  // namespace
