#include "platform/web/web_runtime_loader.h"

#include <memory>

#include "platform/foundation/files.h"
#include "platform/foundation/loadable_bundle.h"
#include "platform/web/web_view_engine.h"

namespace platform::web {

namespace {

using SharedEntry = WebRuntimeEntry*();

// Set by a linked runtime's static initialiser, before main: constant-initialised, so it is
// never read before it is written.
SharedEntry* gLinked = nullptr;

struct LoadState {
  bool tried = false;
  WebRuntimeEntry* entry = nullptr;
  std::string error;
  std::shared_ptr<LoadableBundle> bundle;  // kept: the library stays for the process
};

LoadState& state() {
  static LoadState* s = new LoadState();  // the loaded runtime outlives every static object
  return *s;
}

void loadFramework(LoadState& s) {
  std::string program = executablePath();
  std::string dir = program.empty() ? std::string() : files::parentPath(program);
  std::string path = files::joinPath(dir, kWebRuntimeFramework);
  s.bundle = LoadableBundle::bundleWithPath(path);
  if (!s.bundle) {
    s.error = "there is no web runtime at " + path;
    return;
  }
  std::string error;
  if (!s.bundle->isLoaded() && !s.bundle->load(&error)) {
    s.error = "the web runtime " + s.bundle->executablePath() + " cannot be loaded: " + error;
    return;
  }
  auto* shared = s.bundle->principalClassOperation<SharedEntry>("shared");
  if (!shared) {
    s.error = "the web runtime " + s.bundle->executablePath() + " has no entry point";
    return;
  }
  s.entry = shared();
}

}  // namespace

WebRuntimeEntry* WebRuntimeLoader::entry() {
  LoadState& s = state();
  if (s.tried) return s.entry;
  s.tried = true;
  if (gLinked)
    s.entry = gLinked();
  else
    loadFramework(s);
  return s.entry;
}

const std::string& WebRuntimeLoader::loadError() {
  return state().error;
}

void WebRuntimeLoader::registerLinked(SharedEntry* shared) {
  if (!gLinked) gLinked = shared;
}

}  // namespace platform::web
