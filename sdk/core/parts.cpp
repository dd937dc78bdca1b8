#include "sdk/core/parts.h"

#include "sdk/core/core_services.h"
#include "sdk/core/sdk_core.h"
#include "sdk/push/push_manager.h"

namespace sdk {

namespace {

// The push channel: started by the login's push notice, stopped at logout; its actions reach the
// core's links and pages; its background and foreground hooks are in place from program load.
void installPush() {
  auto& services = CoreServices::shared();
  services.startPush = [] { PushManager::shared()->start(); };
  services.pushLoggedOut = [] { PushManager::shared()->disconnect(); };
  PushHooks hooks;
  hooks.openLink = [](const std::string& link) { SdkCore::shared()->openLink(link); };
  hooks.openNoticePage = [](const platform::Value& data) { SdkCore::shared()->openNoticePage(data); };
  hooks.openWebPage = [](const std::string& url) { SdkCore::shared()->openWebPage(url); };
  hooks.closeSdkWindow = [] { SdkCore::shared()->closeSdkWindow(); };
  hooks.terminate = [](int status) { SdkCore::shared()->exitApp(status); };
  auto push = PushManager::shared();
  push->setHooks(std::move(hooks));
  push->installApplicationHooks();
}

}  // namespace

void installParts() {
  // Each part adds its install call here, in the order the parts are set up at program load.
  installPush();
}

}  // namespace sdk
