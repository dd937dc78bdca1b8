// The web runtime's entry point, exported for the program that opens the runtime's framework,
// and registered with the loader when the runtime is linked into the program instead.
#include <memory>

#include "platform/web/glib_driver.h"
#include "platform/web/web_runtime.h"
#include "platform/web/web_runtime_loader.h"
#include "platform/web/webkit_view_engine.h"

namespace platform::web {

namespace {

class WebKitRuntimeEntry final : public WebRuntimeEntry {
 public:
  // The first question starts WebKit (opens the display, makes the context and session).
  bool isAvailable() override { return WebRuntime::shared().available(); }
  std::string unavailableReason() override { return WebRuntime::shared().reason(); }
  long liveCount() override { return WebKitViewEngine::liveCount(); }
  bool attachGtkToMainLoop(std::string* why) override {
    if (!WebRuntime::openDisplay(why)) return false;
    GlibDriver::shared().attach();
    return true;
  }
  void setCleartextPolicy(std::function<bool(const std::string& url)> allows) override {
    WebRuntime::shared().setCleartextPolicy(std::move(allows));
  }
  std::unique_ptr<WebViewEngine> makeEngine(WebView* owner,
                                            const WebViewConfiguration& configuration) override {
    return std::make_unique<WebKitViewEngine>(owner, configuration);
  }
};

}  // namespace

}  // namespace platform::web

extern "C" __attribute__((visibility("default"))) platform::web::WebRuntimeEntry*
PlatformWebRuntime_shared() {
  static auto* entry = new platform::web::WebKitRuntimeEntry();  // lives for the process
  return entry;
}

namespace {

const bool kRegistered = (platform::web::WebRuntimeLoader::registerLinked(&PlatformWebRuntime_shared), true);

}  // namespace
