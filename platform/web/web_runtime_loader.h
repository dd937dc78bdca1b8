// Finds the web runtime on first use.
//
// A program that links the runtime's library (the tests do) registers it at load time; any
// other program (the host) opens PlatformWebRuntime.framework beside its own executable the first
// time a web view is made or asked whether it can run. Until then no WebKit, GTK or GLib library
// is in the process. When the framework is missing or does not load, web views are unavailable
// with the loader's reason, as without a display.
//
// Threads: main thread only. Lifetime: the runtime stays loaded for the process.
#pragma once

#include <string>

namespace platform::web {

class WebRuntimeEntry;

// The bundle folder beside the program and its principal class (the exported entry point is
// "<class>_shared", returning the WebRuntimeEntry).
inline constexpr const char* kWebRuntimeFramework = "PlatformWebRuntime.framework";
inline constexpr const char* kWebRuntimeClass = "PlatformWebRuntime";

class WebRuntimeLoader {
 public:
  // The runtime, loading it now if need be; null when it cannot be loaded (see loadError).
  static WebRuntimeEntry* entry();
  // Why the runtime could not be loaded (empty when it was, or before the first try).
  static const std::string& loadError();
  // Called by the runtime's library when it is linked into the program.
  static void registerLinked(WebRuntimeEntry* (*shared)());
};

}  // namespace platform::web
