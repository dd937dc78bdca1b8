#include "platform/web/web_runtime_loader.h"

#include <memory>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/loadable_bundle.h"
#include "platform/net/http_session.h"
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

// Web content follows the app's transport security as the phone's web views do:
// NSAllowsArbitraryLoadsInWebContent allows every cleartext page; otherwise the rules of the
// app's own connections apply (the exception domains, NSAllowsArbitraryLoads where the phone
// honours it). Read at each load: a test may change the app's Info dictionary meanwhile.
bool allowsCleartextInWebContent(const std::string& url) {
  const Dict& info = Environment::shared().info();
  if (const Dict* ats = info["NSAppTransportSecurity"].dict())
    if ((*ats)["NSAllowsArbitraryLoadsInWebContent"].boolOr(false)) return true;
  return transport_security::allowsLoad(info, url);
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
  if (s.entry) s.entry->setCleartextPolicy(&allowsCleartextInWebContent);
  return s.entry;
}

const std::string& WebRuntimeLoader::loadError() {
  return state().error;
}

void WebRuntimeLoader::registerLinked(SharedEntry* shared) {
  if (!gLinked) gLinked = shared;
}

}  // namespace platform::web
