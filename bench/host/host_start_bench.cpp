// From starting the program to the sandbox receiving its first init request, over 20 starts on
// fresh devices, and the program's resident memory once init is answered: the host (engine,
// channel framework, SDK, UI) beside sdk-probe (the SDK's init alone, no UI), interleaved in one
// run so both see the same machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/files.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"

namespace {

namespace files = platform::files;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 20;

// The resident set of a process in MiB (VmRSS), 0 when it is gone.
double residentMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Start {
  double toInitMs = -1;
  double rssMiB = 0;
};

class Bench {
 public:
  bool setUp(std::string* error) {
    root_ = sdk_testing::makeTempDir("bench-host");
    std::string bundle = sdk_testing::sourcePath("bundle");
    app_ = files::joinPath(root_, "app");
    std::string engineDir = files::joinPath(app_, "Frameworks/UnityFramework.framework");
    files::makeDirectories(engineDir);
    std::error_code ec;
    std::filesystem::copy(files::joinPath(bundle, "SdkResources.bundle"),
                          files::joinPath(app_, "SdkResources.bundle"),
                          std::filesystem::copy_options::recursive, ec);
    if (!ec)
      std::filesystem::copy_file(files::joinPath(bundle, "Info.json"), files::joinPath(app_, "Info.json"),
                                 ec);
    if (!ec)
      std::filesystem::create_symlink(VELMORA_ENGINE, files::joinPath(engineDir, "UnityFramework"), ec);
    if (ec) {
      *error = "app folder: " + ec.message();
      return false;
    }
    sandbox_ = std::make_unique<sdk_testing::SandboxRunner>(sdk_testing::SandboxOptions::sample());
    return sandbox_->start(error);
  }

  // One start on a fresh device: `host` true for velmora-host, false for sdk-probe.
  Start run(bool host, int index) {
    Start out;
    std::string device = files::joinPath(root_, (host ? "host-" : "probe-") + std::to_string(index));
    files::makeDirectories(device);
    platform::DeviceProfile profile;
    profile.networkState = "wifi";
    profile.trackingStatus = 3;
    sandbox_->applyTo(profile);
    files::writeFileAtomically(files::joinPath(device, "device.json"), profile.toValue().toJson(true));
    std::string scenario = files::joinPath(root_, "idle.jsonl");
    files::writeFileAtomically(scenario, "{\"step\": \"wait\", \"seconds\": 30}\n");
    sandbox_->clearRequests();

    std::vector<std::string> args;
    if (host)
      args = {VELMORA_HOST, "--app",  app_,       "--device", device,
              "--scenario", scenario, "--events", "/dev/null"};
    else  // the server event keeps the probe alive for 2 s after init
      args = {SDK_PROBE, "--app", app_, "--device", device, "event:bench:start"};
    sdk_testing::ChildProcess child;
    auto started = Clock::now();
    if (!child.start(args)) return out;
    while (Clock::now() - started < std::chrono::seconds(20)) {
      if (!sandbox_->requests("init").empty()) {
        out.toInitMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The answer is a few milliseconds away; 0.5 s leaves time for what init sets off.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.rssMiB = residentMiB(child.pid());
    child.stop(SIGTERM, 5);
    return out;
  }

 private:
  std::string root_, app_;
  std::unique_ptr<sdk_testing::SandboxRunner> sandbox_;
};

void BM_HostStartToInit(benchmark::State& state) {
  Bench bench;
  std::string error;
  if (!bench.setUp(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<double> hostMs, probeMs, hostRss, probeRss;
  for (auto _ : state) {
    for (int i = 0; i < kStarts; ++i) {
      Start h = bench.run(true, i);
      Start p = bench.run(false, i);
      if (h.toInitMs < 0 || p.toInitMs < 0) {
        state.SkipWithError(h.toInitMs < 0 ? "the host sent no init request"
                                           : "sdk-probe sent no init request");
        return;
      }
      hostMs.push_back(h.toInitMs);
      probeMs.push_back(p.toInitMs);
      hostRss.push_back(h.rssMiB);
      probeRss.push_back(p.rssMiB);
    }
    state.SetIterationTime(median(hostMs) / 1000);
  }
  state.counters["host_ms"] = median(hostMs);
  state.counters["probe_ms"] = median(probeMs);
  state.counters["ms_ratio"] = median(hostMs) / median(probeMs);
  state.counters["host_rss_MiB"] = median(hostRss);
  state.counters["probe_rss_MiB"] = median(probeRss);
  state.counters["rss_ratio"] = median(hostRss) / median(probeRss);
}
BENCHMARK(BM_HostStartToInit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
