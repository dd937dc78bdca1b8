/*
 * Reads the command line in a single pass from left to right and fills an EngineOptions, with the
 * usage text kept beside it. An argument is reduced to a name and perhaps an inline value, then
 * matched by name, and options with a value fetch it through one shared lambda. The first error
 * ends the loop, while fields filled before it keep their values, so a caller has to look at error
 * before using the rest.
 */
#include "engine/engine_options.h"

#include "platform/device/app_arguments.h"

namespace engine {

const char* const kEngineUsage =
    "usage: velmora-host [--app DIR] [--device DIR] [--scenario FILE] [--events FILE]\n"
    "                    [--screenshots DIR] [--launch-url URL]\n"
    "\n"
    "Runs the demo game with the publisher SDK on a simulated device, headless. Every channel\n"
    "event the game receives and every console line is written as one JSON line to standard\n"
    "output (or --events). See docs/host.md and docs/automation.md.\n"
    "\n"
    "  --app DIR            the app folder: Info.json, SdkResources.bundle/, Frameworks/\n"
    "                       (default: the folder of the program)\n"
    "  --device DIR         the device folder (default: \"device\" beside the app folder)\n"
    "  --scenario FILE      play an automation scenario (JSON lines), then quit; exit status 0\n"
    "                       when every step passed, 1 when one failed, 2 for a bad scenario\n"
    "  --events FILE        write the event lines to FILE instead of standard output\n"
    "  --screenshots DIR    where screenshot and dump steps write (default: <device>/screenshots)\n"
    "  --launch-url URL     launch as if another app had opened URL\n"
    "  --help               this text\n"
    "\n"
    "Without --scenario the game runs until it gets SIGINT or SIGTERM (Ctrl-C).\n";

EngineOptions parseEngineOptions(int argc, const char* const* argv) {
  EngineOptions o;
  for (int i = 1; i < argc && argv[i] && o.error.empty(); ++i) {
    std::string arg = argv[i];
    std::string name = arg, value;
    bool inlineValue = false;
    // Only the first '=' splits, so "--events=a=b" gives the name "--events" and the value "a=b".
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    // Captures i by reference: taking the next argument also moves the loop past it. An empty
    // value is an error in both forms, "--events=" as well as "--events" followed by "".
    auto takeValue = [&](std::string& out) {
      if (!inlineValue) {
        if (i + 1 >= argc || !argv[i + 1]) {
          o.error = name + " needs a value";
          return;
        }
        value = argv[++i];
      }
      if (value.empty()) o.error = name + " needs a value, not an empty text";
      out = value;
    };
    std::string ignored;
    if (name == "--help" || name == "-h") {
      o.help = true;
    } else if (platform::isAppArgumentOption(name)) {
      // The value must be consumed even though it is dropped here, or the next pass would report
      // it as an unexpected argument.
      takeValue(ignored);  // the host's
    } else if (name == "--scenario") {
      takeValue(o.scenarioPath);
    } else if (name == "--events") {
      takeValue(o.eventsPath);
    } else if (name == "--screenshots") {
      takeValue(o.screenshotsDir);
    } else if (name == "--launch-url") {
      takeValue(o.launchUrl);
    } else if (!arg.empty() && arg[0] == '-') {
      o.error = "unknown option " + arg;
    } else {
      o.error = "unexpected argument \"" + arg + "\"";
    }
  }
  return o;
}

}  // namespace engine
