/*
 * Asks the X server about a window over a connection opened and closed within each call, so no
 * state passes between calls; without a display the answer is null or false.
 */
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
      // Stored row by row, with the top byte forced to opaque: 0x00DC2828 becomes 0xFFDC2828.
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

bool coveredByAnotherWindow(unsigned long id) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool covered = false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  XWindowAttributes mine;
  if (XGetWindowAttributes(d, id, &mine) &&
      XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    bool above = false;
    // XQueryTree lists children bottom to top, so only those after id can cover it. The id must be
    // a direct child of the root, or above stays false.
    for (unsigned i = 0; i < n && !covered; ++i) {
      if (children[i] == id) {
        above = true;
        continue;
      }
      XWindowAttributes a;
      if (!above || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      // The comparisons are strict, so windows that merely touch do not overlap: x 0 with width
      // 100 ends where x 100 begins.
      covered = a.x < mine.x + mine.width && mine.x < a.x + a.width && a.y < mine.y + mine.height &&
                mine.y < a.y + a.height;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return covered;
}

}  // namespace sim_testing
