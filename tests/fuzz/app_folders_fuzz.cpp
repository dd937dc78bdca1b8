// The app folder's Info.json and the device folder's device.json as the simulator reads them at
// every start: hand-written by whoever sets up an app or a device, so any text must load, keep
// defaults where it cannot, and answer every question the SDK asks of it (bundle facts, the
// app's transport-security rules, the profile's numbers).
//
// Input: the first byte chooses what the rest is: even, Info.json; odd, device.json.
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/net/http_session.h"
#include "sdk/net/app_info.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string gAppDir, gDeviceDir, gInfo, gProfile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto& env = platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  gAppDir = env.appDir();
  gDeviceDir = env.deviceDir();
  gInfo = platform::files::joinPath(gAppDir, "Info.json");
  gProfile = platform::files::joinPath(gDeviceDir, "device.json");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool info = data[0] % 2 == 0;
  FUZZ_CHECK(platform::files::writeFileAtomically(info ? gInfo : gProfile, text));
  auto& env = platform::Environment::setUp(gAppDir, gDeviceDir);
  FUZZ_CHECK(env.appDir() == gAppDir && env.deviceDir() == gDeviceDir);
  (void)env.bundleId();
  (void)env.containerDir();
  (void)sdk::AppInfo::bundleId();
  (void)sdk::AppInfo::appVersion();
  (void)sdk::AppInfo::appName();
  (void)sdk::AppInfo::appIconName();
  // Secure loads are never refused, whatever the app's rules say about cleartext.
  FUZZ_CHECK(platform::transport_security::allowsLoad(env.info(), "https://sdk.sandbox.test/x"));
  (void)platform::transport_security::allowsLoad(env.info(), "http://sdk.sandbox.test/x");
  (void)platform::transport_security::allowsLoad(env.info(), "http://127.0.0.1:8080/");
  const platform::DeviceProfile& profile = env.profile();
  FUZZ_CHECK(std::isfinite(profile.scale) && std::isfinite(profile.screenWidth));
  FUZZ_CHECK(profile.orientation >= 0 && profile.orientation <= 4);
  // The next start reads what this one left.
  auto& again = platform::Environment::setUp(gAppDir, gDeviceDir);
  FUZZ_CHECK(again.info() == env.info());
  platform::files::removeFile(info ? gInfo : gProfile);
  return 0;
}
