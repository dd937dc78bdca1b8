/*
 * Drops hits on the window and on its root page's loaded view, so the touch passes on; anything
 * else keeps it.
 */
#include "sdk/ui/sdk_window.h"

#include "platform/ui/view_controller.h"

namespace sdk {

platform::ui::ViewPtr SdkWindow::hitTest(platform::ui::Point p) {
  auto hit = Window::hitTest(p);
  if (!hit || hit.get() == this) return nullptr;
  auto root = rootViewController();
  if (root && root->isViewLoaded() && hit == root->view()) return nullptr;
  return hit;
}

}  // namespace sdk
