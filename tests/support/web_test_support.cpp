/*
 * Tells web view tests whether they can run, and drives the main loop for them against a real-time
 * limit. webViewSkipReason() sets the folder variables before it touches the web view, so call it
 * first.
 */
#include "tests/support/web_test_support.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "platform/foundation/main_loop.h"
#include "platform/web/web_view.h"
#include "tests/support/testing.h"

namespace sdk_testing {

namespace {

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Runs once per process. Variables that already have a non-empty value are kept; the others share
// one temporary base folder, made only if needed.
void pointXdgAtTemp() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string base;
  for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    if (const char* v = std::getenv(name); v && *v) continue;
    if (base.empty()) base = makeTempDir("sdk-web-xdg");
    std::string dir = base + "/" + name;
    ::mkdir(dir.c_str(), 0700);
    setenv(name, dir.c_str(), 1);
  }
}

}  // namespace

std::string webViewSkipReason() {
  pointXdgAtTemp();
  if (platform::web::WebView::isAvailable()) return {};
  return platform::web::WebView::unavailableReason();
}

// The limit uses the steady clock, since the loop's own clock may be a manual one. Asking done()
// again at the end decides the result, whichever condition stopped the loop.
bool runWebUntil(const std::function<bool()>& done, double realSeconds) {
  auto& loop = platform::MainLoop::shared();
  auto token = loop.beginInFlight();
  double until = steadySeconds() + realSeconds;
  loop.runUntil([&] { return done() || steadySeconds() > until; });
  return done();
}

}  // namespace sdk_testing
