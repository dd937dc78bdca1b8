// The demo engine's UnityFramework: command line, event stream, scenario, then the platform's
// application main with the game's application controller.
#include "engine/unity_framework.h"

#include <elf.h>

#include <cstdio>
#include <cstring>

#include "channel/channel_agent_event.h"
#include "engine/automation_runner.h"
#include "engine/engine_options.h"
#include "engine/event_log.h"
#include "engine/game_app_controller.h"
#include "platform/device/app_arguments.h"
#include "platform/device/environment.h"
#include "platform/foundation/console.h"
#include "platform/foundation/files.h"
#include "platform/ui/application_main.h"

namespace engine {

namespace {

using platform::Dict;

// What the host's header says about it, for the launch event ("ELF64 shared object x86-64").
std::string describeHeader(const void* header) {
  if (!header || std::memcmp(header, ELFMAG, SELFMAG) != 0) return {};
  const auto* ident = static_cast<const unsigned char*>(header);
  if (ident[EI_CLASS] != ELFCLASS64) return "ELF32";
  const auto* eh = static_cast<const Elf64_Ehdr*>(header);
  std::string type = eh->e_type == ET_DYN    ? "position-independent executable"
                     : eh->e_type == ET_EXEC ? "executable"
                                             : "object";
  return "ELF64 " + type + ", machine " + std::to_string(eh->e_machine);
}

class DemoFramework final : public UnityFramework {
 public:
  platform::ui::ApplicationDelegate* appController() const override {
    return platform::ui::ApplicationMain::isRunning() ? controller_.get() : nullptr;
  }

  void setExecuteHeader(const void* header) override { header_ = header; }

  int runUIApplicationMainWithArgc(int argc, char** argv) override {
    EngineOptions opts = parseEngineOptions(argc, argv);
    if (opts.help) {
      std::fputs(kEngineUsage, stdout);
      return 0;
    }
    if (!opts.error.empty()) {
      std::fprintf(stderr, "velmora-host: %s (see --help)\n", opts.error.c_str());
      return 2;
    }
    auto& env = platform::Environment::shared();
    if (env.appDir().empty()) {
      // Started by a host that did not set the device up: do it from the same options.
      auto folders = platform::readAppArguments(argc, argv);
      if (!folders.error.empty()) {
        std::fprintf(stderr, "velmora-host: %s\n", folders.error.c_str());
        return 2;
      }
      platform::Environment::setUp(folders.appDir, folders.deviceDir);
    }
    std::string hostImage = describeHeader(header_);
    if (hostImage.empty())
      std::fprintf(stderr, "UnityFramework: the host gave no executable image header; going on without it\n");

    std::shared_ptr<AutomationRunner> runner;
    if (!opts.scenarioPath.empty()) {
      Scenario scenario = loadScenario(opts.scenarioPath);
      if (!scenario.errors.empty()) {
        for (auto& e : scenario.errors)
          std::fprintf(stderr, "velmora-host: %s:%s\n", opts.scenarioPath.c_str(), e.c_str());
        return 2;
      }
      std::string shots = opts.screenshotsDir.empty()
                              ? platform::files::joinPath(env.deviceDir(), "screenshots")
                              : opts.screenshotsDir;
      runner = std::make_shared<AutomationRunner>(std::move(scenario.steps), shots);
    }

    std::string error;
    if (!EventLog::shared().open(opts.eventsPath, &error)) {
      std::fprintf(stderr, "velmora-host: %s\n", error.c_str());
      return 2;
    }
    platform::setConsoleSink([runner](const std::string& line) {
      EventLog::shared().write("console", Dict{{"text", line}});
      if (runner) runner->recordConsoleLine(line);
    });
    Dict launch{{"app", env.appDir()}, {"device", env.deviceDir()}};
    if (!hostImage.empty()) launch.set("host", hostImage);
    if (!opts.scenarioPath.empty()) launch.set("scenario", opts.scenarioPath);
    EventLog::shared().write("launch", launch);

    platform::ui::ApplicationMainOptions appOptions;
    if (!opts.launchUrl.empty())
      appOptions.launchOptions = Dict{{platform::ui::kLaunchOptionsUrlKey, opts.launchUrl}};
    controller_ = std::make_shared<GameAppController>(runner);
    int status = platform::ui::ApplicationMain::run(controller_, appOptions);

    // Everything the game made goes while the toolkit and the channel are still whole.
    controller_->tearDown();
    platform::setConsoleSink(nullptr);
    EventLog::shared().write("exit", Dict{{"status", status}});
    EventLog::shared().close();
    return status;
  }

 private:
  const void* header_ = nullptr;
  std::shared_ptr<GameAppController> controller_;
};

}  // namespace

}  // namespace engine

extern "C" __attribute__((visibility("default"))) engine::UnityFramework* UnityFramework_getInstance() {
  // Never destroyed: the engine object lives as long as the process, and its end must not
  // depend on the order in which the program's and the library's statics go.
  static engine::UnityFramework* instance = new engine::DemoFramework();
  return instance;
}
