#include "tests/support/testing.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"

namespace sdk_testing {

namespace {
std::mutex gMutex;
std::vector<std::string>* gDirs = nullptr;

bool keepDirs() {
  return std::getenv("SDK_KEEP_TEST_DIRS") != nullptr;
}

void removeAll() {
  std::lock_guard lock(gMutex);
  if (!gDirs) return;
  if (!keepDirs())
    for (auto& d : *gDirs) {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
}
}  // namespace

void removeAtExit(const std::string& dir) {
  std::lock_guard lock(gMutex);
  if (!gDirs) {
    gDirs = new std::vector<std::string>();
    std::atexit(removeAll);
  }
  gDirs->push_back(dir);
}

std::string makeTempDir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  char* made = mkdtemp(templ.data());
  std::string dir = made ? std::string(made) : templ;
  removeAtExit(dir);
  return dir;
}

std::string sourcePath(const std::string& relative) {
  return std::string(SDK_SOURCE_DIR) + "/" + relative;
}

std::string sampleBundlePath() {
  return sourcePath("bundle");
}

platform::Environment& freshDevice(const platform::DeviceProfile& profile, const std::string& appTemplate) {
  platform::MainLoop::resetShared(platform::MainLoop::ClockKind::Manual);
  platform::Environment& env = platform::Environment::setUpFresh(profile, appTemplate);
  // setUpFresh puts app/ and device/ side by side in one new folder.
  removeAtExit(platform::files::parentPath(env.appDir()));
  return env;
}

void setTransportSecurity(const platform::Dict& entry) {
  platform::Environment& env = platform::Environment::shared();
  platform::Dict info = env.info();
  info.set("NSAppTransportSecurity", entry);
  platform::files::writeFileAtomically(platform::files::joinPath(env.appDir(), "Info.json"),
                                       platform::Value(std::move(info)).toJson(true));
  platform::Environment::setUp(env.appDir(), env.deviceDir());
}

platform::Dict cleartextAllowedFor(const std::string& host) {
  return platform::Dict{
      {"NSExceptionDomains",
       platform::Dict{{host, platform::Dict{{"NSExceptionAllowsInsecureHTTPLoads", true}}}}}};
}

void FreshDevice::SetUp() {
  freshDevice(profile(), appTemplate());
}

void FreshDevice::TearDown() {
  // Tests run by the hundred in one process; their folders should not pile up until exit.
  if (!keepDirs()) platform::files::removeAll(platform::files::parentPath(env().appDir()));
}

}  // namespace sdk_testing
