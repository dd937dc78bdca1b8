// What the service pages reach outside their group: the core opens links (its own scheme or the
// platform's), and the diagnostics page and the log viewer belong to another page group. The
// core fills these hooks when it installs the parts; an empty hook makes its tap do nothing.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/view_controller.h"

namespace sdk {

struct ServicePageLinks {
  // The core's openLink.
  std::function<void(const std::string& link)> openLink;
  // Pushes the diagnostics information page (without animation) on `from`'s navigation stack.
  std::function<void(const platform::ui::ViewControllerPtr& from)> openDiagnostics;
  // Shows the log viewer from `from`.
  std::function<void(const platform::ui::ViewControllerPtr& from)> openLogViewer;

  static ServicePageLinks& shared();
  // Tests only, by convention: empties every hook.
  static void resetForTesting();
};

}  // namespace sdk
