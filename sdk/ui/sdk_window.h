// A window whose empty parts let touches through to the windows below (the game): a touch that
// lands on the window itself or on its root page's view is not taken; a touch on any other view
// in it (a control placed there) is. The floating ball lives in one.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/window.h"

namespace sdk {

class SdkWindow : public platform::ui::Window {
 public:
  using Window::Window;
  std::string className() const override { return "SdkWindow"; }
  platform::ui::ViewPtr hitTest(platform::ui::Point p) override;
};

using SdkWindowPtr = std::shared_ptr<SdkWindow>;

}  // namespace sdk
