#include "tests/integration/simulator/x_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace sim_testing {

std::shared_ptr<platform::graphics::Image> grabWindow(unsigned long id, double scale) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  XWindowAttributes a;
  std::shared_ptr<platform::graphics::Image> out;
  if (XGetWindowAttributes(d, id, &a)) {
    XImage* img = XGetImage(d, id, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (img) {
      std::vector<std::uint32_t> px(std::size_t(a.width) * std::size_t(a.height));
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
          px[std::size_t(y) * std::size_t(a.width) + std::size_t(x)] =
              0xFF000000u | (std::uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu);
      XDestroyImage(img);
      out = platform::graphics::Image::fromPixels(a.width, a.height, std::move(px), scale);
    }
  }
  XCloseDisplay(d);
  return out;
}

}  // namespace sim_testing
