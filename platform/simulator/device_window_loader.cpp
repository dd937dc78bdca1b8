/*
 * Loads the simulator framework on the first call and forwards requests to its entry object. Both
 * public calls go through entry(), which tries the load once and keeps the outcome, good or bad,
 * in one shared LoadState. The bundle is kept there too, because the entry's code lives in the
 * loaded library.
 */
#include "platform/simulator/device_window_loader.h"

#include <utility>

#include "platform/foundation/files.h"
#include "platform/foundation/loadable_bundle.h"

namespace platform::simulator {

namespace {

using SharedEntry = SimulatorEntry*();

struct LoadState {
  bool tried = false;
  SimulatorEntry* entry = nullptr;
  std::string error;
  std::shared_ptr<LoadableBundle> bundle;  // kept: the library stays for the process
};

LoadState& state() {
  static LoadState* s = new LoadState();  // the loaded framework outlives every static object
  return *s;
}

SimulatorEntry* entry(std::string* error) {
  LoadState& s = state();
  if (!s.tried) {
    // Set before the attempt, so a failure is final: later calls return the stored reason and do
    // not look for the framework again.
    s.tried = true;
    std::string program = executablePath();
    std::string dir = program.empty() ? std::string() : files::parentPath(program);
    std::string path = files::joinPath(dir, kSimulatorFramework);
    s.bundle = LoadableBundle::bundleWithPath(path);
    std::string loadError;
    if (!s.bundle) {
      s.error = "there is no device window framework at " + path;
    } else if (!s.bundle->isLoaded() && !s.bundle->load(&loadError)) {
      s.error = "the device window " + s.bundle->executablePath() + " cannot be loaded: " + loadError;
    } else if (auto* shared = s.bundle->principalClassOperation<SharedEntry>("shared")) {
      s.entry = shared();
    } else {
      s.error = "the device window " + s.bundle->executablePath() + " has no entry point";
    }
  }
  if (!s.entry && error) *error = s.error;
  return s.entry;
}

}  // namespace

bool DeviceWindowLoader::prepareDisplay(std::string* error) {
  // With a null entry the loader has already written the reason; otherwise the entry reports its
  // own.
  SimulatorEntry* e = entry(error);
  return e && e->prepareDisplay(error);
}

std::shared_ptr<DeviceWindow> DeviceWindowLoader::open(DeviceWindowOptions options, std::string* error) {
  SimulatorEntry* e = entry(error);
  return e ? e->openWindow(std::move(options), error) : nullptr;
}

}  // namespace platform::simulator
