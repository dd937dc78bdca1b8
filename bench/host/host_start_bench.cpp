// From starting the program to the sandbox receiving its first init request, over 20 starts on
// fresh devices, and the program's resident memory once init is answered: the host (engine,
// channel framework, SDK, UI) beside sdk-probe (the SDK's init alone, no UI), interleaved in one
// run so both see the same machine. Targets: host / probe <= 1.5x for each.
//
// BENCH_HOST_BEFORE=<another velmora-host> adds that program to the same interleaved run (the
// host of an older tree, say), so a change is measured before and after on one machine state.
//
// Also, without a target: opening the user center on the sandbox's page in a web view to its
// first painted frame (a picture WebKit could take), the first time in the process (the web
// runtime starts) and later times (median). Needs a display (scripts/with-display).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"
#include "tests/support/web_test_support.h"

namespace {

namespace files = platform::files;
using Clock = std::chrono::steady_clock;

constexpr int kStarts = 20;
constexpr double kStartTarget = 1.5;   // host / probe, start to init
constexpr double kMemoryTarget = 1.5;  // host / probe, resident memory after init
constexpr int kWarmOpens = 5;
constexpr double kFirstFrameLimitSeconds = 30;

// Figures printed after the run, beside their targets.
std::map<std::string, double> gFigures;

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

  // A fresh device folder reaching and trusting the sandbox.
  std::string makeDevice(const std::string& name) {
    std::string device = files::joinPath(root_, name);
    files::makeDirectories(device);
    platform::DeviceProfile profile;
    profile.networkState = "wifi";
    profile.trackingStatus = 3;
    sandbox_->applyTo(profile);
    files::writeFileAtomically(files::joinPath(device, "device.json"), profile.toValue().toJson(true));
    return device;
  }

  // One start on a fresh device: `host` names the host program to start, empty for sdk-probe.
  Start run(const std::string& host, int index) {
    Start out;
    std::string device = makeDevice((host.empty() ? "probe-" : "host-") + std::to_string(index) + "-" +
                                    std::to_string(++runs_));
    std::string scenario = files::joinPath(root_, "idle.jsonl");
    files::writeFileAtomically(scenario, "{\"step\": \"wait\", \"seconds\": 30}\n");
    sandbox_->clearRequests();

    std::vector<std::string> args;
    if (!host.empty())
      args = {host, "--app", app_, "--device", device, "--scenario", scenario, "--events", "/dev/null"};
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

  const std::string& app() const { return app_; }
  const sdk_testing::SandboxRunner& sandbox() const { return *sandbox_; }

 private:
  int runs_ = 0;
  std::string root_, app_;
  std::unique_ptr<sdk_testing::SandboxRunner> sandbox_;
};

struct Series {
  std::vector<double> ms, rss;
  bool add(const Start& s) {
    if (s.toInitMs < 0) return false;
    ms.push_back(s.toInitMs);
    rss.push_back(s.rssMiB);
    return true;
  }
};

void BM_HostStartToInit(benchmark::State& state) {
  Bench bench;
  std::string error;
  if (!bench.setUp(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const char* before = std::getenv("BENCH_HOST_BEFORE");
  Series host, probe, old;
  for (auto _ : state) {
    for (int i = 0; i < kStarts; ++i) {
      if (!host.add(bench.run(VELMORA_HOST, i))) return state.SkipWithError("the host sent no init request");
      if (!probe.add(bench.run({}, i))) return state.SkipWithError("sdk-probe sent no init request");
      if (before && *before && !old.add(bench.run(before, i)))
        return state.SkipWithError("the earlier host sent no init request");
    }
    state.SetIterationTime(median(host.ms) / 1000);
  }
  state.counters["host_ms"] = gFigures["host_ms"] = median(host.ms);
  state.counters["probe_ms"] = gFigures["probe_ms"] = median(probe.ms);
  state.counters["host_rss_MiB"] = gFigures["host_rss"] = median(host.rss);
  state.counters["probe_rss_MiB"] = gFigures["probe_rss"] = median(probe.rss);
  if (!old.ms.empty()) {
    gFigures["before_ms"] = median(old.ms);
    gFigures["before_rss"] = median(old.rss);
  }
}
BENCHMARK(BM_HostStartToInit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Seconds from making a web view in a shown window and loading `url` to the first picture
// WebKit gives of the loaded page; negative when it never came.
double openToFirstFrame(const std::string& url) {
  auto window = std::make_shared<platform::ui::Window>();
  window->makeKeyAndVisible();
  auto started = Clock::now();
  auto web = std::make_shared<platform::web::WebView>(window->bounds());
  window->addSubview(web);
  bool finished = false, failed = false;
  web->setLoadEventHandler([&](const platform::web::LoadEvent& e) {
    finished = finished || e.kind == platform::web::LoadEventKind::Finished;
    if (e.kind == platform::web::LoadEventKind::Failed) {
      failed = true;
      std::fprintf(stderr, "bench_host: %s failed: %s %lld %s\n", e.url.c_str(), e.error.domain.c_str(),
                   (long long)e.error.code, e.error.message.c_str());
    }
  });
  web->load({url, {}});
  sdk_testing::runWebUntil([&] { return finished || failed; }, kFirstFrameLimitSeconds);
  bool painted = false;
  while (finished && !painted &&
         Clock::now() - started < std::chrono::seconds(int(kFirstFrameLimitSeconds))) {
    bool answered = false;
    web->takeSnapshot([&](std::shared_ptr<platform::ui::Image> image) {
      painted = image != nullptr;
      answered = true;
    });
    sdk_testing::runWebUntil([&] { return answered; }, kFirstFrameLimitSeconds);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  web->close();
  return painted ? seconds : -1;
}

void BM_UserCenterFirstFrame(benchmark::State& state) {
  std::string why = sdk_testing::webViewSkipReason();
  if (!why.empty()) return state.SkipWithError(("no web view: " + why).c_str());
  Bench bench;
  std::string error;
  if (!bench.setUp(&error)) return state.SkipWithError(error.c_str());
  platform::Environment::setUp(bench.app(), bench.makeDevice("web"));
  // The page's address as the deployment names it; the device maps the name to the sandbox.
  std::string url = "https://" + bench.sandbox().hostName() + "/web/usercenter";
  std::vector<double> warm;
  double cold = -1;
  for (auto _ : state) {
    cold = openToFirstFrame(url);
    if (cold < 0) return state.SkipWithError(("no painted frame of " + url).c_str());
    for (int i = 0; i < kWarmOpens; ++i) warm.push_back(openToFirstFrame(url));
    state.SetIterationTime(cold);
  }
  if (std::count_if(warm.begin(), warm.end(), [](double s) { return s < 0; }))
    return state.SkipWithError(("a later open of " + url + " painted nothing").c_str());
  state.counters["first_ms"] = gFigures["web_first_ms"] = cold * 1000;
  state.counters["later_ms"] = gFigures["web_later_ms"] = median(warm) * 1000;
}
BENCHMARK(BM_UserCenterFirstFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void printFigures() {
  auto has = [](const char* n) { return gFigures.count(n) != 0; };
  auto& f = gFigures;
  if (has("host_ms"))
    std::printf("host start -> first init request / sdk-probe's: %.2fx (%.1f vs %.1f ms; target <= %.1fx)\n",
                f["host_ms"] / f["probe_ms"], f["host_ms"], f["probe_ms"], kStartTarget);
  if (has("host_rss"))
    std::printf("host resident memory after init / sdk-probe's: %.2fx (%.1f vs %.1f MiB; target <= %.1fx)\n",
                f["host_rss"] / f["probe_rss"], f["host_rss"], f["probe_rss"], kMemoryTarget);
  if (has("before_ms"))
    std::printf("  the earlier host in the same run: %.2fx (%.1f ms), %.2fx (%.1f MiB)\n",
                f["before_ms"] / f["probe_ms"], f["before_ms"], f["before_rss"] / f["probe_rss"],
                f["before_rss"]);
  if (has("web_first_ms"))
    std::printf(
        "user center, open to first painted frame: %.0f ms the first time, %.0f ms later (no target)\n",
        f["web_first_ms"], f["web_later_ms"]);
}

}  // namespace

int main(int argc, char** argv) {
  platform::Environment::removeFreshFoldersAtExit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  printFigures();
  benchmark::Shutdown();
  return 0;
}
