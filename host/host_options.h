// The host's own options, taken off the command line before the rest goes to the engine:
//
//   --interactive        show the device in a window on the desktop (docs/host.md)
//   --profile NAME|FILE  start on a shipped device profile (phone, notched-phone, tablet) or the
//                        members of a JSON file, written over the device folder's device.json
//
// Also as --profile=NAME. Main thread, at start-up.
#pragma once

#include <string>
#include <vector>

namespace host {

struct HostOptions {
  bool interactive = false;
  std::string profile;
  bool help = false;
  std::string screenshotsDir;  // the engine's --screenshots, read here for the window's key too
  // The command line without the host's own options, for the engine.
  std::vector<std::string> engineArguments;
  std::string error;
};

HostOptions readHostOptions(int argc, const char* const* argv);

extern const char* const kHostUsage;

}  // namespace host
