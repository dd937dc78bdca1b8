// The simulator framework's entry point, exported for the program that opens it
// (device_window_loader.h).
#include <memory>
#include <utility>

#include "platform/simulator/device_window.h"
#include "platform/simulator/device_window_loader.h"

namespace platform::simulator {

namespace {

class DeviceWindowEntry final : public SimulatorEntry {
 public:
  bool prepareDisplay(std::string* error) override { return DeviceWindow::prepareDisplay(error); }
  // A shared pointer carries its deleter: the window is destroyed by this library's code even
  // when the program lets go of it.
  std::shared_ptr<DeviceWindow> openWindow(DeviceWindowOptions options, std::string* error) override {
    return DeviceWindow::open(std::move(options), error);
  }
};

}  // namespace

}  // namespace platform::simulator

extern "C" __attribute__((visibility("default"))) platform::simulator::SimulatorEntry*
PlatformSimulator_shared() {
  static auto* entry = new platform::simulator::DeviceWindowEntry();  // lives for the process
  return entry;
}
