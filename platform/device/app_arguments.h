// The two folders a run of an app names on its command line (see docs/device.md):
//
//   --app DIR       the app folder (Info.json, SdkResources.bundle/, Frameworks/); default: the
//                   folder of the running program, which is where the build puts the host
//   --device DIR    the device folder; default: "device" beside the app folder
//
// Both also as --app=DIR and --device=DIR. Other arguments are left to the program.
#pragma once

#include <string>

namespace platform {

struct AppArguments {
  std::string appDir;
  std::string deviceDir;
  bool appDirDefaulted = false;
  bool deviceDirDefaulted = false;
  std::string error;  // set when an option lacks its value or names an empty folder
};

AppArguments readAppArguments(int argc, const char* const* argv);

// True for the options readAppArguments takes, which are followed by a value (so a program
// that checks its own options can step over them).
bool isAppArgumentOption(const std::string& argument);

}  // namespace platform
