// The device window's geometry: which body a profile gets, where the screen lands in the window
// for each orientation, and the window pixel ↔ screen point mapping the mouse goes through.
#include "platform/simulator/device_frame.h"

#include <gtest/gtest.h>

#include "platform/device/device_profiles.h"

namespace {

using platform::DeviceProfile;
using platform::simulator::DeviceBody;
using platform::simulator::DeviceFrame;
using platform::simulator::FrameLayout;
using platform::simulator::Point;
using platform::simulator::Size;

DeviceProfile shipped(const char* name) {
  return DeviceProfile::fromValue(platform::shippedDeviceProfile(name));
}

TEST(DeviceFrame, TheProfileChoosesTheBody) {
  struct Case {
    const char* profile;
    DeviceBody body;
  } cases[] = {{"phone", DeviceBody::HomeButtonPhone},
               {"notched-phone", DeviceBody::NotchedPhone},
               {"tablet", DeviceBody::Tablet}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    DeviceFrame f = DeviceFrame::forProfile(shipped(c.profile));
    EXPECT_EQ(f.body, c.body);
    DeviceProfile p = shipped(c.profile);
    EXPECT_EQ(f.screen.width, p.screenWidth);
    EXPECT_EQ(f.screen.height, p.screenHeight);
  }
  // A profile written on its side still gets an upright screen.
  DeviceProfile sideways = shipped("notched-phone");
  std::swap(sideways.screenWidth, sideways.screenHeight);
  DeviceFrame f = DeviceFrame::forProfile(sideways);
  EXPECT_LT(f.screen.width, f.screen.height);
}

// Each orientation puts the screen where the turned body has it, and a pixel inside it maps
// back to the toolkit's point in that orientation's screen (whose width is the long side on
// its side). Checked with the phone whose top and bottom bezels are the thick ones, so a turn
// the wrong way round lands the screen off by the difference.
TEST(FrameLayout, ScreenAndPointsFollowTheOrientation) {
  DeviceFrame f = DeviceFrame::forProfile(shipped("phone"));  // 375 × 667, bezels 20 / 96
  const double zoom = 0.5, margin = 24;
  struct Case {
    int orientation;
    Size window;         // (body + margins) × zoom
    Point screenOrigin;  // window pixels
  } cases[] = {
      {1, {(415 + 48) * zoom, (859 + 48) * zoom}, {(24 + 20) * zoom, (24 + 96) * zoom}},
      {2, {(415 + 48) * zoom, (859 + 48) * zoom}, {(24 + 20) * zoom, (24 + 96) * zoom}},
      {3, {(859 + 48) * zoom, (415 + 48) * zoom}, {(24 + 96) * zoom, (24 + 20) * zoom}},
      {4, {(859 + 48) * zoom, (415 + 48) * zoom}, {(24 + 96) * zoom, (24 + 20) * zoom}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    FrameLayout l{f, c.orientation, zoom, margin};
    EXPECT_EQ(l.windowSize().width, std::ceil(c.window.width));
    EXPECT_EQ(l.windowSize().height, std::ceil(c.window.height));
    auto s = l.screenInWindow();
    EXPECT_DOUBLE_EQ(s.minX(), c.screenOrigin.x);
    EXPECT_DOUBLE_EQ(s.minY(), c.screenOrigin.y);
    bool landscape = c.orientation >= 3;
    EXPECT_DOUBLE_EQ(s.width(), (landscape ? 667 : 375) * zoom);
    auto p = l.screenPointAt({s.minX() + 100 * zoom, s.minY() + 50 * zoom});
    ASSERT_TRUE(p);
    EXPECT_DOUBLE_EQ(p->x, 100);
    EXPECT_DOUBLE_EQ(p->y, 50);
  }
}

// The body's features turn with it: the top of the device (the earpiece, the sensor housing)
// goes to the left in landscape right and to the right in landscape left.
TEST(FrameLayout, TheTopOfTheDeviceTurnsWithIt) {
  DeviceFrame f = DeviceFrame::forProfile(shipped("phone"));
  Point top{f.bodySize().width / 2, 10};  // on the top bezel, device points
  struct Case {
    int orientation;
    const char* side;
  } cases[] = {{1, "top"}, {2, "bottom"}, {3, "left"}, {4, "right"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    FrameLayout l{f, c.orientation, 1, 0};
    auto m = l.deviceToDisplay();
    Point d{m.xx * top.x + m.xy * top.y + m.x0, m.yx * top.x + m.yy * top.y + m.y0};
    auto w = l.windowSize();
    std::string side = d.y < 20              ? "top"
                       : d.y > w.height - 20 ? "bottom"
                       : d.x < 20            ? "left"
                       : d.x > w.width - 20  ? "right"
                                             : "?";
    EXPECT_EQ(side, c.side);
  }
}

TEST(FrameLayout, PixelsOffTheScreenAreNoPointAndDragsClampToItsEdge) {
  FrameLayout l{DeviceFrame::forProfile(shipped("notched-phone")), 1, 1, 24};
  auto s = l.screenInWindow();
  EXPECT_FALSE(l.screenPointAt({s.minX() - 1, s.midY()}));
  EXPECT_FALSE(l.screenPointAt({s.midX(), s.maxY()}));
  EXPECT_FALSE(l.screenPointAt({2, 2}));
  Point edge = l.clampedScreenPointAt({s.maxX() + 300, s.minY() - 50});
  EXPECT_DOUBLE_EQ(edge.x, 390);
  EXPECT_DOUBLE_EQ(edge.y, 0);
}

TEST(ZoomToFit, TheDeviceFitsTheDesktopAtMostPointForPixel) {
  DeviceFrame tablet = DeviceFrame::forProfile(shipped("tablet"));  // 868 × 1228 body
  struct Case {
    Size available;
    double zoom;
  } cases[] = {
      {{2800, 2800}, 1},                              // room to spare: a point is a pixel
      {{1872, 984}, (984.0) / (1228 + 48)},           // a 1080p desktop less its panels: the height decides
      {{458, 2800}, 458.0 / (868 + 48)},              // a narrow strip: the width decides
      {{10, 10}, platform::simulator::kMinimumZoom},  // never smaller than the floor
      {{0, 0}, 1},                                    // unknown: full size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.available.width) + "x" + std::to_string(c.available.height));
    EXPECT_NEAR(platform::simulator::zoomToFit(tablet, 1, c.available), c.zoom, 1e-9);
  }
}

}  // namespace
