// What the end-to-end tests against the sandbox share: an app folder made from a bundle with the
// built engine, the sandbox on the sample deployment, a device that trusts it, and one run of
// the host program playing a scenario, its event lines collected as they arrive.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/files.h"
#include "platform/foundation/value.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"

namespace e2e_testing {

// `root`/app: the bundle's resources, Info.json and store catalogue (when it has one), and the
// engine at Frameworks/UnityFramework.framework/UnityFramework. Gtest failures on error.
inline void makeApp(const std::string& root, const std::string& bundle, const std::string& engine) {
  namespace files = platform::files;
  std::string app = files::joinPath(root, "app");
  files::makeDirectories(app);
  std::error_code ec;
  std::filesystem::copy(files::joinPath(bundle, "SdkResources.bundle"),
                        files::joinPath(app, "SdkResources.bundle"), std::filesystem::copy_options::recursive,
                        ec);
  ASSERT_FALSE(ec) << ec.message();
  for (const char* f : {"Info.json", "StoreProducts.json"}) {
    if (!files::exists(files::joinPath(bundle, f))) continue;
    std::filesystem::copy_file(files::joinPath(bundle, f), files::joinPath(app, f), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  std::string engineDir = files::joinPath(app, "Frameworks/UnityFramework.framework");
  files::makeDirectories(engineDir);
  std::filesystem::create_symlink(engine, files::joinPath(engineDir, "UnityFramework"), ec);
  ASSERT_FALSE(ec) << ec.message();
}

// The sandbox on `bundle` with the sample configuration, guest auto-login as given. Null (and a
// gtest failure) when it does not start.
inline std::unique_ptr<sdk_testing::SandboxRunner> startSandbox(const std::string& root,
                                                                const std::string& bundle,
                                                                bool guestAutoLogin) {
  namespace files = platform::files;
  auto config = platform::Value::parseJson(*files::readText(sdk_testing::sourcePath("sandbox/sandbox.json")));
  EXPECT_TRUE(config.isDict());
  if (!config.isDict()) return nullptr;
  config.dict()->find("featureConfig")->dict()->set("guestAutoLogin", platform::Value(guestAutoLogin));
  std::string configPath = files::joinPath(root, "sandbox.json");
  EXPECT_TRUE(files::writeFileAtomically(configPath, config.toJson(true)));
  auto options = sdk_testing::SandboxOptions::sample();
  options.bundle = bundle;
  options.config = configPath;
  auto sandbox = std::make_unique<sdk_testing::SandboxRunner>(options);
  std::string error;
  if (!sandbox->start(&error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return sandbox;
}

// `root`/device with a profile on wifi, tracking allowed, trusting and reaching the sandbox, after
// `adjust` has had its say.
inline std::string makeDevice(const std::string& root, sdk_testing::SandboxRunner& sandbox,
                              const std::function<void(platform::DeviceProfile&)>& adjust = {}) {
  namespace files = platform::files;
  std::string device = files::joinPath(root, "device");
  files::makeDirectories(device);
  platform::DeviceProfile profile;
  profile.networkState = "wifi";
  profile.trackingStatus = 3;
  if (adjust) adjust(profile);
  sandbox.applyTo(profile);
  EXPECT_TRUE(
      files::writeFileAtomically(files::joinPath(device, "device.json"), profile.toValue().toJson(true)));
  return device;
}

struct HostRun {
  int status = -1;  // the exit status; -1 when killed or not ended
  std::vector<platform::Dict> events;
  std::string err;  // the host's standard error

  std::vector<platform::Dict> named(const std::string& name) const {
    std::vector<platform::Dict> out;
    for (auto& e : events)
      if (e["event"] == platform::Value(name)) out.push_back(e);
    return out;
  }
  bool console(const std::string& text) const {
    for (auto& e : events)
      if (e["event"] == platform::Value("console") && e["text"].textOr().find(text) != std::string::npos)
        return true;
    return false;
  }
  // Every event line and the standard error, for failure messages.
  std::string all() const {
    std::string s;
    for (auto& e : events) s += platform::Value(e).toJson() + "\n";
    return s + err;
  }
};

// Plays `scenario` with the host in `root`/app on `device`, screenshots in `root`/screenshots.
// `watch` sees each event line as it arrives and is asked again every 0.1 s with none; when it
// answers true the host is killed on the spot, as a player's phone ends an app. `moreArguments`
// go on the host's command line after the others.
inline HostRun runHost(const std::string& host, const std::string& root, const std::string& device,
                       const std::string& scenario,
                       const std::function<bool(const platform::Dict* event)>& watch = {},
                       double limitSeconds = 180, const std::vector<std::string>& moreArguments = {}) {
  namespace files = platform::files;
  std::string scenarioPath = files::joinPath(root, "scenario.jsonl");
  files::writeFileAtomically(scenarioPath, scenario);
  std::string errPath = files::joinPath(root, "stderr.txt");
  sdk_testing::ChildProcess child;
  std::string error;
  std::vector<std::string> args{"/bin/sh",
                                "-c",
                                "exec \"$0\" \"$@\" 2>'" + errPath + "'",
                                host,
                                "--app",
                                files::joinPath(root, "app"),
                                "--device",
                                device,
                                "--scenario",
                                scenarioPath,
                                "--screenshots",
                                files::joinPath(root, "screenshots")};
  args.insert(args.end(), moreArguments.begin(), moreArguments.end());
  EXPECT_TRUE(child.start(args, &error)) << error;
  HostRun r;
  bool killed = false;
  for (int i = 0; i < int(limitSeconds * 10) && child.running(); ++i) {
    auto line = child.readLine(0.1);
    const platform::Dict* event = nullptr;
    if (line) {
      platform::Value v = platform::Value::parseJson(*line);
      if (v.isDict()) {
        r.events.push_back(*v.dict());
        event = &r.events.back();
      }
    }
    if (watch && watch(event)) {
      child.stop(SIGKILL, 1);
      killed = true;
      break;
    }
  }
  if (!killed) {
    // The rest of the output, then the end.
    while (auto line = child.readLine(1)) {
      platform::Value v = platform::Value::parseJson(*line);
      if (v.isDict()) r.events.push_back(*v.dict());
    }
    int status = child.wait(60);
    r.status = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  r.err = files::readText(errPath).value_or("");
  return r;
}

}  // namespace e2e_testing
