#include "host/host_options.h"

#include "platform/device/app_arguments.h"

namespace host {

namespace {
// The engine's options that take the next argument as their value: a value is passed on as it
// stands, even one that looks like an option of the host.
bool takesValue(const std::string& arg) {
  return platform::isAppArgumentOption(arg) || arg == "--scenario" || arg == "--events" ||
         arg == "--screenshots" || arg == "--launch-url";
}
}  // namespace

const char* const kHostUsage =
    "\n"
    "Interactive mode (docs/host.md):\n"
    "  --interactive        show the device in a window: the mouse is a finger, typing goes to\n"
    "                       the text being edited; Ctrl+Left/Right turn the device, Ctrl+H home\n"
    "                       and back, Ctrl+S screenshot, Ctrl+G safe areas, Ctrl+Q quit\n"
    "  --profile NAME|FILE  start on a device profile: phone, notched-phone, tablet, or a JSON\n"
    "                       file; its members are written over <device>/device.json\n";

HostOptions readHostOptions(int argc, const char* const* argv) {
  HostOptions o;
  for (int i = 0; i < argc && argv[i]; ++i) {
    std::string arg = argv[i];
    if (i == 0) {
      o.engineArguments.push_back(arg);
      continue;
    }
    if (arg == "--interactive") {
      o.interactive = true;
      continue;
    }
    if (arg == "--profile" || arg.rfind("--profile=", 0) == 0) {
      if (arg == "--profile") {
        if (i + 1 >= argc || !argv[i + 1]) {
          o.error = "--profile needs a value";
          return o;
        }
        o.profile = argv[++i];
      } else {
        o.profile = arg.substr(std::string("--profile=").size());
      }
      if (o.profile.empty()) o.error = "--profile needs a value, not an empty text";
      continue;
    }
    if (arg == "--help" || arg == "-h") o.help = true;
    if (takesValue(arg) && i + 1 < argc && argv[i + 1]) {
      if (arg == "--screenshots") o.screenshotsDir = argv[i + 1];
      o.engineArguments.push_back(arg);
      o.engineArguments.push_back(argv[++i]);
      continue;
    }
    if (arg.rfind("--screenshots=", 0) == 0)
      o.screenshotsDir = arg.substr(std::string("--screenshots=").size());
    o.engineArguments.push_back(arg);
  }
  return o;
}

}  // namespace host
