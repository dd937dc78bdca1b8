// device.json is hand-written by whoever sets up a device: the profile must read any JSON,
// keep defaults for members of the wrong kind, and write back what it read.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/device/device_profile.h"
#include "tests/fuzz/fuzz_check.h"

using platform::DeviceProfile;
using platform::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Value doc = Value::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  DeviceProfile profile = DeviceProfile::fromValue(doc);
  // Numbers that are not finite keep their defaults (the screen clamps the rest on use).
  FUZZ_CHECK(std::isfinite(profile.scale) && std::isfinite(profile.screenWidth));
  FUZZ_CHECK(profile.orientation >= 0 && profile.orientation <= 4);
  Value written = profile.toValue();
  FUZZ_CHECK(written.isDict());
  // Reading what was written changes nothing more.
  DeviceProfile again = DeviceProfile::fromValue(written);
  FUZZ_CHECK(again.toValue() == written);
  FUZZ_CHECK(Value::parseJson(written.toJson()) == written);
  return 0;
}
