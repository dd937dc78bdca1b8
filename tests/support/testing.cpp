#include "tests/support/testing.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace sdk_testing {

namespace {
std::mutex gMutex;
std::vector<std::string>* gDirs = nullptr;

void removeAll() {
  std::lock_guard lock(gMutex);
  if (!gDirs) return;
  if (!std::getenv("SDK_KEEP_TEST_DIRS"))
    for (auto& d : *gDirs) {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
}
}  // namespace

std::string makeTempDir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  char* made = mkdtemp(templ.data());
  std::string dir = made ? std::string(made) : templ;
  std::lock_guard lock(gMutex);
  if (!gDirs) {
    gDirs = new std::vector<std::string>();
    std::atexit(removeAll);
  }
  gDirs->push_back(dir);
  return dir;
}

std::string sourcePath(const std::string& relative) { return std::string(SDK_SOURCE_DIR) + "/" + relative; }

}  // namespace sdk_testing
