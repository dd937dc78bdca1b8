// What the core installs below itself at program load: every page kind (0-8) with the page
// router, and its implementation of each interface a lower part declares to reach the core —
// IntegrationHost, ServicePageLinks, AccountPageLinks, ScriptActionsHost and PushHost (ApiHost
// is SdkCore::Host, set by loadHook). SdkCore::loadHook calls it first; tests that want the
// parts install them themselves. Main thread.
#pragma once

namespace sdk {

void installParts();

}  // namespace sdk
