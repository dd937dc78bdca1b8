// The device window as a player uses it: real X input events (XTest, through xdotool) on the
// window, and the window's pixels read back from the X server. Checks what the toolkit received
// (the view that took the touch, the text typed, the touches' points and times) and what the
// window shows (the toolkit's own picture of the screen, inside the device frame).
#include "platform/simulator/device_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/device/device_profiles.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/application_main.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"
#include "platform/ui/render.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "tests/integration/simulator/x_pixels.h"
#include "tests/support/testing.h"
#include "tests/support/web_test_support.h"

namespace {

using platform::MainLoop;
using platform::simulator::DeviceWindow;
using platform::simulator::FrameLayout;
using platform::ui::Application;
using platform::ui::Point;
using platform::ui::Rect;

// Seconds of real time a synthetic event may take to arrive and be handled.
constexpr double kEventWait = 5;

// Runs xdotool with `args`; answers its exit status.
int xdotool(const std::string& args) {
  return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str());
}

std::uint32_t pixelAt(const platform::graphics::Image& img, int x, int y) {
  return img.pixels()[std::size_t(y) * std::size_t(img.pixelWidth()) + std::size_t(x)] & 0xFFFFFFu;
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return d;
}

// Where a screen point is in the window, in the window's pixels.
Point windowPixelOf(const FrameLayout& layout, Point screenPoint) {
  Rect s = layout.screenInWindow();
  return {s.minX() + screenPoint.x * layout.zoom, s.minY() + screenPoint.y * layout.zoom};
}

// Everything a touch brings to a view, in order.
class TouchLog : public platform::ui::View {
 public:
  struct Entry {
    platform::ui::TouchPhase phase;
    Point point;
    double time;
  };
  std::vector<Entry> entries;
  void touchesBegan(const std::vector<platform::ui::Touch>& t) override { note(t); }
  void touchesMoved(const std::vector<platform::ui::Touch>& t) override { note(t); }
  void touchesEnded(const std::vector<platform::ui::Touch>& t) override { note(t); }
  void touchesCancelled(const std::vector<platform::ui::Touch>& t) override { note(t); }

 private:
  void note(const std::vector<platform::ui::Touch>& t) {
    for (auto& touch : t) entries.push_back({touch.phase, touch.screenLocation, touch.timestamp});
  }
};

class Delegate : public platform::ui::ApplicationDelegate {};

class DeviceWindowTest : public sdk_testing::FreshDevice, public ::testing::WithParamInterface<const char*> {
 protected:
  platform::DeviceProfile profile() const override {
    return platform::DeviceProfile::fromValue(platform::shippedDeviceProfile(profileName()));
  }
  virtual std::string profileName() const { return GetParam(); }

  void SetUp() override {
    FreshDevice::SetUp();
    SKIP_WITHOUT_WEB_VIEW();
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0)
        << "xdotool is missing (scripts/debian-packages.txt; scripts/install-deps installs it)";
    shots = platform::files::joinPath(env().deviceDir(), "screenshots");
    auto delegate = std::make_shared<Delegate>();
    screen = std::make_shared<platform::ui::Window>();
    screen->setBackgroundColor(platform::ui::Color::rgb(250, 250, 245));
    delegate->window = screen;
    screen->makeKeyAndVisible();
    ASSERT_TRUE(platform::ui::ApplicationMain::launch(delegate));
    platform::simulator::DeviceWindowOptions options;
    options.title = "device-window-test";
    options.screenshotDir = shots;
    options.onClose = [this] { closed = true; };
    std::string error;
    window = DeviceWindow::open(options, &error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(sdk_testing::runWebUntil([&] { return window->isMapped(); }, kEventWait));
    id = window->nativeWindowId();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(xdotool("windowfocus --sync " + std::to_string(id)), 0);
    // The first frame drawn: the window has been through its first configure and takes input.
    shown();
  }

  void TearDown() override {
    window.reset();
    screen.reset();
    platform::ui::ApplicationMain::resetForTesting();
    FreshDevice::TearDown();
  }

  // The pointer to a screen point of the device, through the window's own coordinates.
  void moveTo(Point screenPoint) {
    Point p = windowPixelOf(window->layout(), screenPoint);
    ASSERT_EQ(xdotool("mousemove --sync --window " + std::to_string(id) + " " +
                      std::to_string(int(std::lround(p.x))) + " " + std::to_string(int(std::lround(p.y)))),
              0);
  }
  void click(Point screenPoint) {
    moveTo(screenPoint);
    ASSERT_EQ(xdotool("click 1"), 0);
  }
  void key(const std::string& keys) { ASSERT_EQ(xdotool("key --clearmodifiers " + keys), 0); }

  // The window as the X server shows it, once the newest frame is drawn.
  std::shared_ptr<platform::graphics::Image> shown() {
    window->refresh();
    sdk_testing::runWebUntil([] { return false; }, 0.3);
    return sim_testing::grabWindow(id, window->layout().zoom);
  }

  std::string shots;
  std::shared_ptr<platform::ui::Window> screen;
  std::unique_ptr<DeviceWindow> window;
  unsigned long id = 0;
  bool closed = false;
};

// Four buttons in the corners of the screen's safe area, placed for its current size.
struct Corners {
  std::vector<std::shared_ptr<platform::ui::Button>> buttons;
  std::vector<std::string> taps;
  static constexpr const char* kNames[] = {"top-left", "top-right", "bottom-left", "bottom-right"};

  void make(platform::ui::Window& w) {
    for (const char* name : kNames) {
      auto b = std::make_shared<platform::ui::Button>();
      b->setTitle(name);
      b->setBackgroundColor(platform::ui::Color::systemBlue());
      b->addAction(platform::ui::ControlEvent::TouchUpInside,
                   [this, name](platform::ui::Control&) { taps.push_back(name); });
      w.addSubview(b);
      buttons.push_back(b);
    }
  }
  void place() {
    Rect s = platform::ui::Screen::main().bounds();
    auto inset = platform::ui::Screen::main().safeAreaInsets();
    double w = 120, h = 60;
    double left = inset.left + 10, right = s.width() - inset.right - 10 - w;
    double top = inset.top + 10, bottom = s.height() - inset.bottom - 10 - h;
    buttons[0]->setFrame({left, top, w, h});
    buttons[1]->setFrame({right, top, w, h});
    buttons[2]->setFrame({left, bottom, w, h});
    buttons[3]->setFrame({right, bottom, w, h});
  }
};

TEST_P(DeviceWindowTest, ClicksLandOnTheViewUnderThePointerInEveryOrientation) {
  Corners corners;
  corners.make(*screen);
  // Ctrl+Right turns the device clockwise: portrait, landscape left, upside down, landscape right.
  const int expected[] = {1, 4, 2, 3};
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE("orientation " + std::to_string(expected[turn]));
    if (turn > 0) {
      key("ctrl+Right");
      ASSERT_TRUE(sdk_testing::runWebUntil(
          [&] { return Application::shared().statusBarOrientation() == expected[turn]; }, kEventWait));
    }
    corners.place();
    corners.taps.clear();
    auto img = shown();
    ASSERT_TRUE(img);
    // The window took the size of the turned device.
    auto size = window->layout().windowSize();
    EXPECT_EQ(img->pixelWidth(), int(size.width));
    EXPECT_EQ(img->pixelHeight(), int(size.height));
    for (auto& b : corners.buttons) click(b->convertToScreen(b->bounds().center()));
    ASSERT_TRUE(sdk_testing::runWebUntil([&] { return corners.taps.size() == 4; }, kEventWait));
    EXPECT_EQ(corners.taps,
              (std::vector<std::string>{"top-left", "top-right", "bottom-left", "bottom-right"}));
    // A click on the frame, off the screen, is no touch.
    Rect body = window->layout().bodyInWindow();
    ASSERT_EQ(
        xdotool("mousemove --sync --window " + std::to_string(id) + " " +
                std::to_string(int(body.minX() + 4)) + " " + std::to_string(int(body.midY())) + " click 1"),
        0);
    sdk_testing::runWebUntil([] { return false; }, 0.3);
    EXPECT_EQ(corners.taps.size(), 4u);
  }
}

TEST_P(DeviceWindowTest, TheWindowShowsTheToolkitsPictureOfTheScreenInsideTheFrame) {
  // Coloured blocks the picture comparison can place.
  const platform::ui::Color colours[] = {platform::ui::Color::rgb(220, 40, 40),
                                         platform::ui::Color::rgb(40, 170, 60),
                                         platform::ui::Color::rgb(40, 80, 220)};
  for (int i = 0; i < 3; ++i) {
    auto v = std::make_shared<platform::ui::View>(Rect{30.0 + 90 * i, 140, 80, 160});
    v->setBackgroundColor(colours[i]);
    screen->addSubview(v);
  }
  auto label = std::make_shared<platform::ui::Label>();
  label->setText("What the toolkit drew");
  label->setFrame({30, 320, 300, 30});
  screen->addSubview(label);
  for (bool landscape : {false, true}) {
    SCOPED_TRACE(landscape ? "landscape" : "portrait");
    if (landscape) {
      key("ctrl+Left");
      ASSERT_TRUE(sdk_testing::runWebUntil([] { return Application::shared().statusBarOrientation() == 3; },
                                           kEventWait));
    }
    auto img = shown();
    ASSERT_TRUE(img);
    FrameLayout layout = window->layout();
    auto toolkit = platform::ui::Renderer::renderScreen(layout.zoom);
    ASSERT_TRUE(toolkit);
    // Inside the screen, away from the status bar, the home indicator and the rounded corners,
    // the window shows exactly the toolkit's picture.
    Rect s = layout.screenInWindow();
    int top = int(s.minY() + 60 * layout.zoom), bottom = int(s.maxY() - 30 * layout.zoom);
    int left = int(s.minX() + 50 * layout.zoom), right = int(s.maxX() - 50 * layout.zoom);
    long compared = 0, off = 0;
    for (int y = top; y < bottom; y += 2)
      for (int x = left; x < right; x += 2) {
        int tx = int(x - s.minX()), ty = int(y - s.minY());
        if (tx >= toolkit->pixelWidth() || ty >= toolkit->pixelHeight()) continue;
        ++compared;
        if (channelDistance(pixelAt(*img, x, y), pixelAt(*toolkit, tx, ty)) > 6) ++off;
      }
    ASSERT_GT(compared, 10000);
    EXPECT_LT(double(off) / double(compared), 0.002) << off << " of " << compared << " pixels differ";
    // The red block is where the toolkit put it, and the frame and desk are around the screen.
    Point red = windowPixelOf(layout, {70, 220});
    EXPECT_LE(channelDistance(pixelAt(*img, int(red.x), int(red.y)), 0xDC2828), 6);
    Rect body = layout.bodyInWindow();
    EXPECT_LT(channelDistance(pixelAt(*img, int(body.minX() + 6 * layout.zoom), int(body.midY())), 0x1C1C1F),
              12)
        << "the bezel";
    EXPECT_LT(channelDistance(pixelAt(*img, 2, 2), 0xEDEDF0), 6) << "the desk";
    std::filesystem::create_directories(SDK_BINARY_DIR "/../sim");
    img->writePng(std::string(SDK_BINARY_DIR "/../sim/test-window-") + GetParam() +
                  (landscape ? "-landscape" : "-portrait") + ".png");
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, DeviceWindowTest, ::testing::Values("phone", "notched-phone", "tablet"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (auto& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// The rest does not depend on the body.
class NotchedPhoneWindowTest : public DeviceWindowTest {
 protected:
  std::string profileName() const override { return "notched-phone"; }
};

TEST_F(NotchedPhoneWindowTest, TypingGoesIntoTheTextBeingEdited) {
  auto field = std::make_shared<platform::ui::TextField>();
  field->setFrame({20, 200, 350, 44});
  field->setPlaceholder("Name");
  int returns = 0;
  field->shouldReturn = [&](platform::ui::TextField&) {
    ++returns;
    return true;
  };
  screen->addSubview(field);
  // Typing with nothing being edited goes nowhere.
  key("x");
  sdk_testing::runWebUntil([] { return false; }, 0.3);
  EXPECT_EQ(field->text(), "");

  click(field->convertToScreen(field->bounds().center()));
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return field->isEditing(); }, kEventWait));
  ASSERT_EQ(xdotool("type --delay 20 'Player One_2!'"), 0);
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return field->text() == "Player One_2!"; }, kEventWait))
      << field->text();
  key("BackSpace BackSpace");
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return field->text() == "Player One_"; }, kEventWait))
      << field->text();
  key("Return");
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return returns == 1; }, kEventWait));
}

TEST_F(NotchedPhoneWindowTest, DragsAndLongPressesArriveAsOneTouchWithItsPathAndTime) {
  auto log = std::make_shared<TouchLog>();
  log->setFrame({0, 100, 390, 600});
  screen->addSubview(log);
  Point from{100, 300}, to{300, 500};
  moveTo(from);
  ASSERT_EQ(xdotool("mousedown 1"), 0);
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return !log->entries.empty(); }, kEventWait));
  // Moved at a hand's pace: each motion reaches the view before the next (GTK folds motions
  // that queue up into one, as the phone folds touches within a frame).
  std::vector<Point> path;
  for (int k = 1; k <= 4; ++k) {
    path.push_back({from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4});
    std::size_t seen = log->entries.size();
    moveTo(path.back());
    ASSERT_TRUE(sdk_testing::runWebUntil([&] { return log->entries.size() > seen; }, kEventWait));
  }
  // Held in place for a second of the loop's time: a long press.
  MainLoop::shared().advance(1.0);
  ASSERT_EQ(xdotool("mouseup 1"), 0);
  ASSERT_TRUE(sdk_testing::runWebUntil(
      [&] { return log->entries.back().phase == platform::ui::TouchPhase::Ended; }, kEventWait));
  const auto& e = log->entries;
  double tolerance = 1.5 / window->layout().zoom;
  EXPECT_EQ(e.front().phase, platform::ui::TouchPhase::Began);
  EXPECT_NEAR(e.front().point.x, from.x, tolerance);
  EXPECT_NEAR(e.front().point.y, from.y, tolerance);
  std::vector<Point> moved;
  for (auto& x : e)
    if (x.phase == platform::ui::TouchPhase::Moved) moved.push_back(x.point);
  ASSERT_EQ(moved.size(), path.size());
  for (std::size_t k = 0; k < path.size(); ++k) {
    EXPECT_NEAR(moved[k].x, path[k].x, tolerance);
    EXPECT_NEAR(moved[k].y, path[k].y, tolerance);
  }
  EXPECT_NEAR(e.back().point.x, to.x, tolerance);
  EXPECT_NEAR(e.back().point.y, to.y, tolerance);
  EXPECT_GE(e.back().time - e.front().time, 1.0);

  // A drag that leaves the screen stays on its edge.
  log->entries.clear();
  moveTo({200, 400});
  ASSERT_EQ(xdotool("mousedown 1"), 0);
  ASSERT_EQ(xdotool("mousemove_relative --sync 600 0"), 0);
  ASSERT_EQ(xdotool("mouseup 1"), 0);
  ASSERT_TRUE(sdk_testing::runWebUntil(
      [&] { return !log->entries.empty() && log->entries.back().phase == platform::ui::TouchPhase::Ended; },
      kEventWait));
  EXPECT_NEAR(log->entries.back().point.x, 390, tolerance);
}

TEST_F(NotchedPhoneWindowTest, KeysTurnTheDeviceSendTheAppHomeShowTheSafeAreaAndTakeScreenshots) {
  struct Case {
    const char* keys;
    std::function<bool()> happened;
    const char* what;
  };
  const Case cases[] = {
      {"ctrl+Left", [] { return Application::shared().statusBarOrientation() == 3; },
       "anticlockwise: landscape right"},
      {"ctrl+Right", [] { return Application::shared().statusBarOrientation() == 1; },
       "clockwise: upright again"},
      {"ctrl+h", [] { return Application::shared().state() == platform::ui::ApplicationState::Background; },
       "home"},
      {"ctrl+h", [] { return Application::shared().state() == platform::ui::ApplicationState::Active; },
       "back"},
      {"ctrl+g", [this] { return window->showsSafeArea(); }, "safe areas shown"},
      {"ctrl+g", [this] { return !window->showsSafeArea(); }, "safe areas hidden"},
      {"ctrl+s", [this] { return platform::files::listDirectory(shots).size() == 2; }, "a screenshot"},
      {"ctrl+q", [this] { return closed; }, "quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    key(c.keys);
    EXPECT_TRUE(sdk_testing::runWebUntil(c.happened, kEventWait));
  }
  // The screenshot is the device's screen at its own scale, beside the window's picture.
  auto files = platform::files::listDirectory(shots);
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].find("-screen.png"), std::string::npos);
  EXPECT_NE(files[1].find("-window.png"), std::string::npos);
  auto picture = platform::graphics::Image::fromFile(platform::files::joinPath(shots, files[0]));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 390 * 3);
  EXPECT_EQ(picture->pixelHeight(), 844 * 3);
}

TEST_F(NotchedPhoneWindowTest, AWebPageInTheWindowIsLiveAndTakesClicks) {
  auto web = std::make_shared<platform::web::WebView>(Rect{0, 100, 390, 500});
  screen->addSubview(web);
  int messages = 0;
  bool loaded = false;
  web->setLoadEventHandler([&](const platform::web::LoadEvent& e) {
    if (e.kind == platform::web::LoadEventKind::Finished) loaded = true;
  });
  web->addScriptMessageHandler("probe", [&](const platform::web::ScriptMessage&) { ++messages; });
  web->loadHtml(
      "<html><body style='margin:0;background:rgb(30,60,200)'>"
      "<button id='b' style='width:100%;height:400px;border:0;background:transparent' onclick=\""
      "document.body.style.background='rgb(20,180,60)';"
      "window.webkit.messageHandlers.probe.postMessage(1)\">press</button></body></html>",
      "https://page.test/");
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return loaded; }, 10));
  Point middle{195, 350};
  auto before = shown();
  ASSERT_TRUE(before);
  // WebKit's own window went off the desktop: clicks and pixels are the device window's.
  EXPECT_FALSE(sim_testing::coveredByAnotherWindow(id));
  Point at = windowPixelOf(window->layout(), middle);
  EXPECT_LE(channelDistance(pixelAt(*before, int(at.x), int(at.y)), 0x1E3CC8), 8) << "the page's blue";

  click({195, 200});
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return messages == 1; }, kEventWait));
  // The page changed: the window shows its new picture (web pictures are taken as frames are
  // composed).
  bool green = false;
  for (int i = 0; i < 10 && !green; ++i) {
    auto after = shown();
    green = after && channelDistance(pixelAt(*after, int(at.x), int(at.y)), 0x14B43C) <= 8;
  }
  EXPECT_TRUE(green);
  web->close();
}

TEST_F(NotchedPhoneWindowTest, TypingGoesIntoTheFieldOfTheWebPageLastClicked) {
  auto web = std::make_shared<platform::web::WebView>(Rect{0, 100, 390, 500});
  screen->addSubview(web);
  bool loaded = false;
  web->setLoadEventHandler([&](const platform::web::LoadEvent& e) {
    if (e.kind == platform::web::LoadEventKind::Finished) loaded = true;
  });
  web->loadHtml(
      "<html><body style='margin:0'><input id='name' style='margin:50px;width:250px;height:40px'>"
      "</body></html>",
      "https://page.test/");
  ASSERT_TRUE(sdk_testing::runWebUntil([&] { return loaded; }, 10));
  // A frame composed: WebKit's own window is off the desktop, so the click can only reach the
  // page through the device window.
  shown();
  click({150, 100 + 70});
  sdk_testing::runWebUntil([] { return false; }, 0.5);
  ASSERT_EQ(xdotool("type --delay 20 'Ana 7'"), 0);
  key("BackSpace");
  std::string typed;
  ASSERT_TRUE(sdk_testing::runWebUntil(
      [&] {
        web->evaluateJavaScript("document.getElementById('name').value",
                                [&](const platform::Value& v, const auto*) {
                                  if (v.isText()) typed = *v.text();
                                });
        sdk_testing::runWebUntil([] { return false; }, 0.1);
        return typed == "Ana ";
      },
      kEventWait))
      << typed;
  web->close();
}

}  // namespace
