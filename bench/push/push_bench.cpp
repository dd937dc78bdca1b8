// A pushed marquee message whose text is 10 MB, as the main thread lives through it: handling
// the message, the strip's first tick (the pass starts), and the first frame with the pass on
// screen are separate tasks of the main loop, so the longest of them is how long one message
// can freeze the game. Target: no step over one 16 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "sdk/config/sdk_config.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

using namespace platform::ui;
using platform::Dict;
using platform::Value;

namespace {

constexpr double kFrameBudgetMs = 16;
constexpr std::size_t kTextBytes = 10 * 1024 * 1024;

std::vector<double> gLongestMs;  // per iteration

std::shared_ptr<Window> setUpGame() {
  platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Manual, false);
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  Application::resetForTesting();
  sdk::Presenter::resetForTesting();
  sdk::StyleFactory::resetForTesting();
  sdk::PushManager::resetForTesting();
  auto game = std::make_shared<Window>(Application::shared().connectedScenes().front());
  game->setBackgroundColor(Color::rgb(70, 140, 90));
  game->makeKeyAndVisible();
  Renderer::renderScreen();  // fonts and glyph caches warm up once
  return game;
}

platform::Bytes marqueePayload(std::size_t textBytes) {
  auto t = sdk::SdkConfig::shared().stringTable();
  auto key = [&](const char* field) {
    auto mapped = t->keyMapPushMessage.entries()[field].text();
    return mapped && !mapped->empty() ? *mapped : std::string(field);
  };
  std::string text;
  text.reserve(textBytes);
  while (text.size() < textBytes) text += "Double gems this weekend! Ура! 周末双倍! ";
  std::string json = Value(Dict{{sdk::str(t->keyPushType), sdk::str(t->pushTypeMarquee)},
                                {key("text"), text},
                                {key("repeatCount"), 3},
                                {key("duration"), 6.0},
                                {key("fontSize"), 16}})
                         .toJson();
  return platform::Bytes(json.begin(), json.end());
}

template <class F>
double millis(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Marquee10MBLongestMainThreadStep(benchmark::State& state) {
  auto game = setUpGame();
  const platform::Bytes payload = marqueePayload(kTextBytes);
  auto& loop = platform::MainLoop::shared();
  // What the game has done before any message: the record mapping's tables, the log's texts,
  // the fonts of these scripts. A short message of the same kind fills them.
  sdk::PushManager::shared()->handleMessage(marqueePayload(100), "game/all");
  loop.advance(sdk::ScrollLaneView::kTickInterval);
  Renderer::renderScreen();
  sdk::PushManager::resetForTesting();
  double handle = 0, tick = 0, frame = 0;
  for (auto _ : state) {
    auto push = sdk::PushManager::shared();
    // As the session delivers it: the receiving call and the main-thread task that handles the
    // parsed message are timed; the parse on the manager's own queue is not the main thread's.
    platform::Bytes copy = payload;
    handle = millis([&] { push->receive(std::move(copy), "game/all"); });
    while (push->marquees().empty()) {
      handle = std::max(handle, millis([&] { loop.runUntilIdle(); }));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    tick = millis([&] { loop.advance(sdk::ScrollLaneView::kTickInterval); });
    frame = millis([&] { benchmark::DoNotOptimize(Renderer::renderScreen()); });
    double longest = std::max({handle, tick, frame});
    gLongestMs.push_back(longest);
    state.SetIterationTime(longest / 1000);
    sdk::PushManager::resetForTesting();
  }
  state.counters["handle_ms"] = handle;
  state.counters["tick_ms"] = tick;
  state.counters["frame_ms"] = frame;
}
BENCHMARK(BM_Marquee10MBLongestMainThreadStep)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
  platform::Environment::removeFreshFoldersAtExit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!gLongestMs.empty()) {
    // The median iteration: a loaded machine preempts the main thread now and then, which is
    // not the message's cost; the worst is printed beside it.
    std::sort(gLongestMs.begin(), gLongestMs.end());
    double median = gLongestMs[gLongestMs.size() / 2];
    std::printf(
        "longest main-thread step for one 10 MB marquee / a %.0f ms frame: %.2fx (target <= 1.0x; worst "
        "of %zu: %.2fx)\n",
        kFrameBudgetMs, median / kFrameBudgetMs, gLongestMs.size(), gLongestMs.back() / kFrameBudgetMs);
  }
  benchmark::Shutdown();
  return 0;
}
