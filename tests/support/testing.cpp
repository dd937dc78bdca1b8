/*
 * Creates the folders and the app and device environment that tests run in, and sees that they are
 * removed. Folders are noted in one mutex-guarded list that an exit handler deletes, while the
 * FreshDevice fixture deletes its own pair as soon as its test ends. The rest edits the current
 * app's transport security entry and builds a highly compressed payload for tests.
 */
#include "tests/support/testing.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"

namespace sdk_testing {

namespace {
std::mutex gMutex;
// Allocated on first use and never freed, so the exit handler can still read it whatever order
// static objects are destroyed in.
std::vector<std::string>* gDirs = nullptr;

// Only the presence of the variable counts: setting it to 0 or to nothing also keeps the folders.
bool keepDirs() {
  return std::getenv("SDK_KEEP_TEST_DIRS") != nullptr;
}

void removeAll() {
  std::lock_guard lock(gMutex);
  if (!gDirs) return;
  if (!keepDirs())
    for (auto& d : *gDirs) {
      // The error code form does not throw on a file system error, so one stubborn folder does not
      // end the exit handler early. A folder that TearDown has already deleted is simply not
      // found.
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
}
}  // namespace

void removeAtExit(const std::string& dir) {
  std::lock_guard lock(gMutex);
  if (!gDirs) {
    gDirs = new std::vector<std::string>();
    // Registered together with the list's creation, under the lock, so the handler is installed
    // once however many folders follow.
    std::atexit(removeAll);
  }
  gDirs->push_back(dir);
}

std::string makeTempDir(const std::string& prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, hence the writable string.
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

platform::Environment& freshEnvironment(const platform::DeviceProfile& profile,
                                        const std::string& appTemplate) {
  platform::Environment& env = platform::Environment::setUpFresh(profile, appTemplate);
  // setUpFresh puts app/ and device/ side by side in one new folder.
  removeAtExit(platform::files::parentPath(env.appDir()));
  return env;
}

platform::Environment& freshDevice(const platform::DeviceProfile& profile, const std::string& appTemplate) {
  platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Manual);
  return freshEnvironment(profile, appTemplate);
}

// The entry is replaced as a whole, so a second call for another host drops the first host's
// exception. The environment is set up again on the same two folders because the info already
// loaded does not know the rewritten file.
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

platform::Bytes gzippedZeros(std::size_t inflatedSize) {
  z_stream zs{};
  // 31 is zlib's largest window, 15 bits, plus 16 to ask for a gzip header and trailer.
  if (deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  platform::Bytes zeros(std::size_t{1} << 16, 0), out;
  std::uint8_t buf[1 << 14];
  std::size_t left = inflatedSize;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    // For 100000 bytes the first round feeds 65536 and the second the remaining 34464 with
    // Z_FINISH. A size of 0 goes straight to Z_FINISH and gives a valid empty gzip stream.
    std::size_t n = std::min(left, zeros.size());
    left -= n;
    zs.next_in = zeros.data();
    zs.avail_in = static_cast<uInt>(n);
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = buf;
      zs.avail_out = sizeof buf;
      rc = deflate(&zs, flush);
      // A completely filled buffer may mean that more output is waiting, so deflate is called
      // again. If nothing was left after all it reports Z_BUF_ERROR, which the check below accepts
      // as harmless.
      out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
  }
  deflateEnd(&zs);
  return out;
}

// The singletons are reset before the new device exists, so none of them starts out on its
// folders. The virtual profile() and appTemplate() are asked here and not in a constructor, where
// a subclass's override would not be reached.
void FreshDevice::SetUp() {
  state_.emplace();
  freshDevice(profile(), appTemplate());
}

void FreshDevice::TearDown() {
  // The singletons go first: the log writes what it still queues into the device's folders.
  state_.reset();
  // Tests run by the hundred in one process; their folders should not pile up until exit.
  if (!keepDirs()) platform::files::removeAll(platform::files::parentPath(env().appDir()));
}

}  // namespace sdk_testing
