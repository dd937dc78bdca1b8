// Opens the device window from the simulator's framework, for a program that does not link it.
//
// The device window stands on GTK, and GTK is what a start that shows no window must not map
// (web_view_engine.h says what it costs). So the host links only this loader; the first call
// opens PlatformSimulator.framework beside the program, which takes the platform layer from
// the program as the web runtime does, and whose GTK and GLib driver are the web runtime's
// (web::attachGtkToMainLoop): one GTK and one driver in the process. Until then no GTK library
// is in the process. Programs that link the window itself (its tests) use device_window.h.
//
// Threads: main thread only. Lifetime: the framework stays loaded for the process; a window
// lives as long as its last holder, and is destroyed by the framework's own code.
#pragma once

#include <memory>
#include <string>

#include "platform/simulator/device_window.h"

namespace platform::simulator {

// The bundle folder beside the program and its principal class (the exported entry point is
// "<class>_shared", returning the SimulatorEntry).
inline constexpr const char* kSimulatorFramework = "PlatformSimulator.framework";
inline constexpr const char* kSimulatorClass = "PlatformSimulator";

// The framework's one entry point: a process-wide object living as long as the process.
class SimulatorEntry {
 public:
  // As DeviceWindow::prepareDisplay and DeviceWindow::open.
  virtual bool prepareDisplay(std::string* error) = 0;
  virtual std::shared_ptr<DeviceWindow> openWindow(DeviceWindowOptions options, std::string* error) = 0;

 protected:
  ~SimulatorEntry() = default;
};

class DeviceWindowLoader {
 public:
  // As DeviceWindow's, through the framework (loaded by the first call); false or null with the
  // loader's reason when it cannot be loaded. The program only holds the window it is given:
  // the window's members are the framework's, not the program's.
  static bool prepareDisplay(std::string* error = nullptr);
  static std::shared_ptr<DeviceWindow> open(DeviceWindowOptions options, std::string* error = nullptr);
};

}  // namespace platform::simulator
