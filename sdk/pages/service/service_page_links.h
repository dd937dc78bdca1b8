// What the service pages reach outside their group: the core opens links (its own scheme or the
// platform's), and the diagnostics page and the log viewer belong to another page group. The
// core implements this and registers it when it installs the pages; without it those taps do
// nothing. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/view_controller.h"

namespace sdk {

class ServicePageLinks {
 public:
  virtual ~ServicePageLinks() = default;
  // The core's openLink.
  virtual void openLink(const std::string& link) = 0;
  // Pushes the diagnostics information page (without animation) on `from`'s navigation stack.
  virtual void openDiagnostics(const platform::ui::ViewControllerPtr& from) = 0;
  // Shows the log viewer from `from`.
  virtual void openLogViewer(const platform::ui::ViewControllerPtr& from) = 0;

  // Null until the core registers its links (and after setShared(nullptr)).
  static std::shared_ptr<ServicePageLinks> shared();
  static void setShared(std::shared_ptr<ServicePageLinks> links);
};

}  // namespace sdk
