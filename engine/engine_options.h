// The demo engine's command line (the host passes its own on unchanged):
//
//   --app DIR            the app folder (read by the host; default: the program's folder)
//   --device DIR         the device folder (read by the host; default: "device" beside the app)
//   --scenario FILE      play this automation scenario, then quit (docs/automation.md)
//   --events FILE        write the event lines here instead of standard output
//   --screenshots DIR    where screenshot and dump steps write (default: <device>/screenshots)
//   --launch-url URL     launch the app as if another app had opened URL
//   --help               the usage text
#pragma once

#include <string>

namespace engine {

struct EngineOptions {
  std::string scenarioPath;
  std::string eventsPath;
  std::string screenshotsDir;
  std::string launchUrl;
  bool help = false;
  std::string error;  // a bad command line: the reason
};

EngineOptions parseEngineOptions(int argc, const char* const* argv);

extern const char* const kEngineUsage;

}  // namespace engine
