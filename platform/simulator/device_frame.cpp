/*
 * Builds a device's upright body from its profile, then places that body in a window for one
 * orientation and zoom. The body rectangles and pointer conversions all go through
 * deviceToDisplay, so drawing and input agree on where the screen lies. Lengths stay in points
 * until the zoom is applied as the last step.
 */
#include "platform/simulator/device_frame.h"

#include <algorithm>
#include <cmath>

namespace platform::simulator {

namespace {

// A top inset this tall leaves room for the sensor housing; a home-button phone's status bar
// is 20 points.
constexpr double kNotchedTopInset = 40;

bool isLandscape(int o) {
  return o == 3 || o == 4;
}

}  // namespace

DeviceFrame DeviceFrame::forProfile(const DeviceProfile& profile) {
  DeviceFrame f;
  double w = profile.screenWidth > 0 ? profile.screenWidth : 390;
  double h = profile.screenHeight > 0 ? profile.screenHeight : 844;
  // The shorter side becomes the width, so a profile given in landscape still yields a portrait
  // screen.
  f.screen = {std::min(w, h), std::max(w, h)};
  if (profile.idiom == "pad") {
    f.body = DeviceBody::Tablet;
    f.sideBezel = f.topBezel = f.bottomBezel = 24;
    f.bodyCornerRadius = 42;
    f.screenCornerRadius = 18;
  } else if (std::max(profile.safeArea.top, profile.safeArea.left) >= kNotchedTopInset) {
    f.body = DeviceBody::NotchedPhone;
    f.sideBezel = f.topBezel = f.bottomBezel = 14;
    f.bodyCornerRadius = 62;
    f.screenCornerRadius = 48;
    f.sensorHousing = {126, 37};
    f.sensorHousingTop = 11;
  } else {
    f.body = DeviceBody::HomeButtonPhone;
    f.sideBezel = 20;
    f.topBezel = f.bottomBezel = 96;
    f.bodyCornerRadius = 56;
    f.screenCornerRadius = 0;
  }
  return f;
}

Size DeviceFrame::bodySize() const {
  return {screen.width + 2 * sideBezel, screen.height + topBezel + bottomBezel};
}

Rect DeviceFrame::screenInBody() const {
  return {sideBezel, topBezel, screen.width, screen.height};
}

FrameLayout::Matrix FrameLayout::deviceToDisplay() const {
  Size b = frame.bodySize();
  Matrix m;
  switch (orientation) {
    case 2:  // upside down
      m = {-1, 0, 0, -1, b.width, b.height};
      break;
    case 3:  // landscape right: the home button (the bottom) on the right, the top on the left
      // Fields run xx, yx, xy, yy, x0, y0, so this is x' = y, y' = width - x. With a
      // 418-point-wide body, the top-left corner (0, 0) lands at (0, 418), the bottom-left of the
      // turned body.
      m = {0, -1, 1, 0, 0, b.width};
      break;
    case 4:  // landscape left: the top on the right
      m = {0, 1, -1, 0, b.height, 0};
      break;
    default:
      break;
  }
  // Added after the turn, so the margin is the same in every orientation.
  m.x0 += margin;
  m.y0 += margin;
  return m;
}

namespace {
Rect transformRect(const FrameLayout::Matrix& m, const Rect& r, double zoom) {
  auto apply = [&](double x, double y) {
    return Point{m.xx * x + m.xy * y + m.x0, m.yx * x + m.yy * y + m.y0};
  };
  Point a = apply(r.minX(), r.minY()), c = apply(r.maxX(), r.maxY());
  // A turn can swap which corner is the smaller one, so the origin is taken again from both. Two
  // corners suffice only because the turns are multiples of 90 degrees.
  double x0 = std::min(a.x, c.x), y0 = std::min(a.y, c.y);
  return {x0 * zoom, y0 * zoom, std::abs(c.x - a.x) * zoom, std::abs(c.y - a.y) * zoom};
}
}  // namespace

Size FrameLayout::windowSize() const {
  Size b = frame.bodySize();
  if (isLandscape(orientation)) std::swap(b.width, b.height);
  return {std::ceil((b.width + 2 * margin) * zoom), std::ceil((b.height + 2 * margin) * zoom)};
}

Rect FrameLayout::bodyInWindow() const {
  return transformRect(deviceToDisplay(), Rect({0, 0}, frame.bodySize()), zoom);
}

Rect FrameLayout::screenInWindow() const {
  return transformRect(deviceToDisplay(), frame.screenInBody(), zoom);
}

std::optional<Point> FrameLayout::screenPointAt(Point p) const {
  Rect s = screenInWindow();
  // The right and bottom edges are outside, whereas clampedScreenPointAt can return them.
  if (p.x < s.minX() || p.y < s.minY() || p.x >= s.maxX() || p.y >= s.maxY()) return std::nullopt;
  return Point{(p.x - s.minX()) / zoom, (p.y - s.minY()) / zoom};
}

Point FrameLayout::clampedScreenPointAt(Point p) const {
  Rect s = screenInWindow();
  double x = std::clamp(p.x, s.minX(), s.maxX()), y = std::clamp(p.y, s.minY(), s.maxY());
  return {(x - s.minX()) / zoom, (y - s.minY()) / zoom};
}

double zoomToFit(const DeviceFrame& frame, int orientation, Size available, double margin) {
  FrameLayout unit{frame, orientation, 1, margin};
  Size need = unit.windowSize();
  // The negated test also catches NaN sizes.
  if (!(available.width > 0 && available.height > 0)) return 1;
  double z = std::min({1.0, available.width / need.width, available.height / need.height});
  // The minimum wins over fitting, so in a very small area the window can be larger than the space
  // available.
  return std::max(kMinimumZoom, z);
}

}  // namespace platform::simulator
