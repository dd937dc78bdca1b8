// The simulator's picture of the device around its screen: which body the profile describes
// (a phone with a home button, a phone with the sensor housing, a tablet), how big the bezels
// are, and where the screen lands in the simulator's window for an orientation and a zoom.
// Pure geometry, no display: the device window (device_window.h) draws and reads input with it.
//
// Coordinates: "device" points are the upright (portrait) body, origin at its top-left corner;
// "window" pixels are the window's own, origin at its top-left corner, with the body turned as
// the interface orientation turns it and scaled by the zoom.
#pragma once

#include <optional>

#include "platform/device/device_profile.h"
#include "platform/graphics/geometry.h"

namespace platform::simulator {

using graphics::Point;
using graphics::Rect;
using graphics::Size;

enum class DeviceBody { HomeButtonPhone, NotchedPhone, Tablet };

struct DeviceFrame {
  DeviceBody body = DeviceBody::NotchedPhone;
  Size screen;  // portrait screen, points
  double sideBezel = 0, topBezel = 0, bottomBezel = 0;
  double bodyCornerRadius = 0, screenCornerRadius = 0;
  Size sensorHousing;  // notched phones: the pill at the top of the screen
  double sensorHousingTop = 0;

  // A tablet for the "pad" idiom; a phone with a tall top inset (room for the sensor housing)
  // is a notched one, any other phone has a home button.
  static DeviceFrame forProfile(const DeviceProfile& profile);

  Size bodySize() const;      // portrait, points
  Rect screenInBody() const;  // portrait, points
};

// Where everything is for one orientation and zoom.
struct FrameLayout {
  DeviceFrame frame;
  int orientation = 1;  // the interface orientation (1–4; 0 counts as upright)
  double zoom = 1;      // window pixels per point
  double margin = 0;    // points of desk around the body

  Size windowSize() const;  // pixels, whole numbers
  // The body's bounds and the screen in window pixels (turned with the orientation).
  Rect bodyInWindow() const;
  Rect screenInWindow() const;
  // The device-to-window transform as a Cairo-style matrix (x' = xx·x + xy·y + x0, y' = yx·x +
  // yy·y + y0), in points before the zoom: drawing the upright body through it turns it.
  struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
  };
  Matrix deviceToDisplay() const;
  // The toolkit's screen point under a window pixel; absent off the screen.
  std::optional<Point> screenPointAt(Point windowPixel) const;
  // The same, clamped to the screen's edge (a drag that leaves the screen stays on its edge).
  Point clampedScreenPointAt(Point windowPixel) const;
};

// The margin of desk around the body, points.
inline constexpr double kDeskMargin = 24;

// The largest zoom, at most 1 (a point is a pixel: the phone's own size on a desktop monitor),
// at which the body and its margin fit `available` pixels; never below kMinimumZoom.
inline constexpr double kMinimumZoom = 0.25;
double zoomToFit(const DeviceFrame& frame, int orientation, Size available, double margin = kDeskMargin);

}  // namespace platform::simulator
