// The simulator's interactive device window: a GTK 4 window on the desktop showing the device's
// screen — every visible window of the UI toolkit composed by level, web views with their live
// pages — inside a device frame with the status bar, the home indicator and (on a key) the safe
// areas, zoomed to fit the desktop. The mouse is a finger (press, drag, hold for a long press),
// typing goes to the first responder, and keys turn the device, send the app to the background
// and back, and take screenshots (see docs/host.md for the keys).
//
// Threads: main thread only. The window lives on GLib's default main context, which the shared
// main loop drives while it waits (platform::web::attachGtkToMainLoop): there is no second loop.
// Input arrives in GTK's handlers and is posted to the main loop as tasks of its own, so a touch
// never lands inside a picture being taken (taking a web view's picture runs GLib too).
//
// Time: the screen is redrawn on a repeating timer of the main loop (about 30 times a second,
// less when composing a frame takes long, as pages with web views do); input is handled as it
// comes.
//
// Lifetime: open() makes and shows the window; destroying the object closes it. Tasks still
// queued for a closed window do nothing. Closing the window on the desktop (or Ctrl+Q) calls
// the options' onClose (the host ends the app then).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/image.h"
#include "platform/simulator/device_frame.h"

namespace platform::simulator {

struct DeviceWindowOptions {
  std::string title = "Device";
  // Pixels the window may take; zero: the desktop monitor's size less room for its panels.
  Size available;
  // Where the screenshot key writes its pictures (made when missing).
  std::string screenshotDir;
  // Redraws per second while nothing takes longer.
  double framesPerSecond = 30;
  // Called (as a main-loop task) when the window is closed on the desktop or with Ctrl+Q.
  std::function<void()> onClose;
};

class DeviceWindow {
 public:
  // Opens GTK on the X display for the window (and the web views after it) and hooks GLib's
  // context into the main loop; answers false with the reason when there is no display. open()
  // does it too; a program calls it first to refuse an interactive run before anything starts.
  static bool prepareDisplay(std::string* error = nullptr);
  // Answers null without a display (or when GTK cannot open it), with the reason in `error`.
  static std::unique_ptr<DeviceWindow> open(DeviceWindowOptions options, std::string* error = nullptr);
  ~DeviceWindow();
  DeviceWindow(const DeviceWindow&) = delete;
  DeviceWindow& operator=(const DeviceWindow&) = delete;

  // Where the frame and screen are now (the orientation follows the app's interface).
  FrameLayout layout() const;
  // Composes the screen now and redraws the window (the timer does it by itself).
  void refresh();
  // The screen as last composed, at the window's zoom.
  std::shared_ptr<graphics::Image> lastFrame() const;
  // The window's picture as it is drawn (frame, screen, status bar), at the window's zoom.
  std::shared_ptr<graphics::Image> renderWindow() const;

  // What the keys do.
  // Turns the device a quarter clockwise (steps > 0) or anticlockwise (steps < 0).
  void rotate(int steps);
  // Home: the app goes to the background; again: back to the foreground.
  void toggleBackground();
  void setShowsSafeArea(bool shows);
  bool showsSafeArea() const;
  // Writes the device's screen at the device's scale (`<stem>-screen.png`) and the window as
  // shown (`<stem>-window.png`) into the screenshot folder; answers the screen picture's path,
  // empty when it could not be written.
  std::string takeScreenshot();

  // The X window (tests drive it with synthetic X events); 0 when not on X11.
  unsigned long nativeWindowId() const;
  bool isMapped() const;

  struct State;

 private:
  explicit DeviceWindow(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace platform::simulator
