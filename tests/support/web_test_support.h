// Support for tests that run real web views (WebKitGTK on an X display, Xvfb under `make test`).
#pragma once

#include <functional>
#include <string>

namespace sdk_testing {

// Empty when web views can run here; otherwise why not (no DISPLAY, say). Also points WebKit's
// cache, data, config and runtime folders at a temporary folder when the environment does not.
std::string webViewSkipReason();

// Runs the main loop until `done` answers true or `realSeconds` of real time pass; answers
// done(). While it runs the loop counts as having work in flight, so the manual clock stands
// still and the loop keeps serving WebKit (page timers, script messages) instead of returning
// as soon as nothing of its own is left.
bool runWebUntil(const std::function<bool()>& done, double realSeconds = 10);

}  // namespace sdk_testing

// Skips the test with the reason when web views cannot run.
#define SKIP_WITHOUT_WEB_VIEW()                                                             \
  do {                                                                                      \
    std::string why_ = ::sdk_testing::webViewSkipReason();                                  \
    if (!why_.empty()) GTEST_SKIP() << "web view tests need an X display (Xvfb): " << why_; \
  } while (0)
