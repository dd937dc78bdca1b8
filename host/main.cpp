// The program's entry: points the process at its app and device folders, loads the game
// engine from the app's Frameworks folder and hands the process over to it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/unity_framework.h"
#include "host/host_options.h"
#include "host/main_agent.h"
#include "platform/device/app_arguments.h"
#include "platform/device/device_profiles.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/loadable_bundle.h"
#include "platform/foundation/main_loop.h"
#include "platform/simulator/device_window_loader.h"
#include "platform/ui/app_calls.h"
#include "platform/ui/application_main.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/sdk_facade.h"

namespace {

constexpr const char* kEngineFramework = "/Frameworks/UnityFramework.framework";

// What a scenario may call beyond the game's channel calls: the SDK services a game reaches by
// its own code rather than through the channel (docs/automation.md, "appCall").
void offerAppCalls() {
  platform::ui::AppCalls::add(
      "showRewardedAd", [](const platform::List& args, platform::ui::AppCalls::Done done) {
        sdk::Text tag;
        if (!args.empty() && args[0].isText()) tag = *args[0].text();
        sdk::SdkFacade::showRewardedAd(tag, [done](bool rewarded) { done(platform::Value(rewarded)); });
      });
}

int cannotStart(const std::string& why) {
  std::fprintf(stderr, "velmora-host: %s; the game does not start\n", why.c_str());
  return 1;
}

// Interactive mode: the device window opens once the engine has launched the app (the first
// task of its main loop) and lives until the process ends; closing it ends the app. The window
// and GTK come from the simulator's framework, opened only here: other starts map no GTK.
std::shared_ptr<platform::simulator::DeviceWindow> gDeviceWindow;

void openDeviceWindowOnceLaunched(const std::string& screenshotsDir) {
  platform::MainLoop::shared().post([screenshotsDir] {
    platform::simulator::DeviceWindowOptions options;
    const auto& profile = platform::Environment::shared().profile();
    options.title = profile.name + " — " + profile.model;
    options.screenshotDir = screenshotsDir;
    options.onClose = [] { platform::ui::ApplicationMain::terminate(0); };
    std::string error;
    gDeviceWindow = platform::simulator::DeviceWindowLoader::open(std::move(options), &error);
    if (!gDeviceWindow) {
      std::fprintf(stderr, "velmora-host: --interactive needs a display: %s\n", error.c_str());
      platform::ui::ApplicationMain::terminate(1);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  // This thread is the main thread, and the main loop's clock (the time of every event line)
  // starts with the program.
  platform::MainLoop::shared();
  int status = 0;
  {
    // What start-up makes for itself goes when this scope closes; the engine's objects live on.
    host::HostOptions own = host::readHostOptions(argc, argv);
    if (!own.error.empty()) {
      std::fprintf(stderr, "velmora-host: %s (see --help)\n", own.error.c_str());
      return 2;
    }
    // The engine reads the rest of the command line and refuses options it does not know.
    std::vector<char*> engineArgv;
    for (auto& a : own.engineArguments) engineArgv.push_back(a.data());
    engineArgv.push_back(nullptr);
    int engineArgc = int(own.engineArguments.size());
    platform::AppArguments folders = platform::readAppArguments(argc, argv);
    if (!folders.error.empty()) {
      std::fprintf(stderr, "velmora-host: %s\n", folders.error.c_str());
      return 2;
    }
    if (!platform::files::isDirectory(folders.appDir))
      return cannotStart("there is no app folder at " + folders.appDir);
    if (folders.deviceDirDefaulted)
      std::fprintf(stderr, "velmora-host: device folder %s (name another with --device DIR)\n",
                   folders.deviceDir.c_str());
    if (!own.profile.empty() && !own.help) {
      std::string error;
      if (!platform::applyDeviceProfile(folders.deviceDir, own.profile, &error)) {
        std::fprintf(stderr, "velmora-host: %s\n", error.c_str());
        return 2;
      }
    }
    platform::Environment::setUp(folders.appDir, folders.deviceDir);

    std::string enginePath = platform::Environment::shared().appDir() + kEngineFramework;
    auto bundle = platform::LoadableBundle::bundleWithPath(enginePath);
    if (!bundle) return cannotStart("there is no engine framework at " + enginePath);
    std::string error;
    if (!bundle->isLoaded() && !bundle->load(&error))
      return cannotStart("the engine " + bundle->executablePath() + " cannot be loaded: " + error);
    auto* getInstance = bundle->principalClassOperation<UnityFrameworkGetInstanceFunction>("getInstance");
    if (!getInstance)
      return cannotStart("the engine has no principal class " + bundle->principalClassName() +
                         " with getInstance");
    engine::UnityFramework* ufw = getInstance();
    if (!ufw) return cannotStart("the engine's getInstance gave no engine");
    if (!ufw->appController()) ufw->setExecuteHeader(platform::executableImageHeader());
    // The channel framework makes the agent Info.json names; the SDK starts before the engine
    // takes the process over (its run loop then carries the start-up's waits and requests).
    host::MainAgent::registerClass();
    sdk::SdkCore::loadHook();
    offerAppCalls();
    if (own.interactive && !own.help) {
      std::string why;
      if (!platform::simulator::DeviceWindowLoader::prepareDisplay(&why))
        return cannotStart("--interactive needs a display: " + why);
      openDeviceWindowOnceLaunched(own.screenshotsDir.empty()
                                       ? platform::files::joinPath(folders.deviceDir, "screenshots")
                                       : own.screenshotsDir);
    }
    status = ufw->runUIApplicationMainWithArgc(engineArgc, engineArgv.data());
    if (own.help) std::fputs(host::kHostUsage, stdout);
    gDeviceWindow.reset();
  }
  return status;
}
