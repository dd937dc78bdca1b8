/*
 * Reads the two folder options and fills in what was not named. Each argument is offered to take
 * for one option and then the other; the app folder is settled first because the default device
 * folder is derived from it. Problems are reported in the error field, and once it is set no
 * default is filled in.
 */
#include "platform/device/app_arguments.h"

#include <filesystem>

#include "platform/foundation/files.h"
#include "platform/foundation/loadable_bundle.h"

namespace platform {

namespace {
// True means the argument was this option, even if its value was bad. For "--app DIR" i moves on
// to DIR, so the loop does not read the value as an option.
bool take(const std::string& arg, const char* name, int& i, int argc, const char* const* argv,
          std::string& out, std::string& error) {
  std::string flag = name;
  if (arg == flag) {
    if (i + 1 >= argc) {
      error = flag + " needs a folder";
      return true;
    }
    out = argv[++i];
  } else if (arg.rfind(flag + "=", 0) == 0) {
    out = arg.substr(flag.size() + 1);
  } else {
    return false;
  }
  if (out.empty() && error.empty()) error = flag + " needs a folder, not an empty name";
  return true;
}
}  // namespace

AppArguments readAppArguments(int argc, const char* const* argv) {
  AppArguments a;
  for (int i = 1; i < argc && argv[i]; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (take(arg, "--app", i, argc, argv, a.appDir, a.error)) continue;
    take(arg, "--device", i, argc, argv, a.deviceDir, a.error);
  }
  if (a.appDir.empty() && a.error.empty()) {
    std::string exe = executablePath();
    if (exe.empty()) {
      a.error = "the program's own folder cannot be read; name the app folder with --app DIR";
    } else {
      a.appDir = files::parentPath(exe);
      a.appDirDefaulted = true;
    }
  }
  if (a.deviceDir.empty() && a.error.empty()) {
    std::error_code ec;
    auto app = std::filesystem::absolute(a.appDir, ec).lexically_normal();
    // "/games/run/" loses its closing slash here, so the default becomes "/games/device"; a lone
    // "/" is kept.
    std::string appText = app.string();
    while (appText.size() > 1 && appText.back() == '/') appText.pop_back();
    a.deviceDir = files::joinPath(files::parentPath(appText), "device");
    a.deviceDirDefaulted = true;
  }
  return a;
}

bool isAppArgumentOption(const std::string& argument) {
  return argument == "--app" || argument == "--device";
}

}  // namespace platform
