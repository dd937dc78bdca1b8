// A megabyte of log text in the read-only text view: opening it and rendering the first screen,
// and jumping to its end; and 200 KB of it in a label inside a scroll view, sized to fit, opened
// and rendered to its first frame (target <= 20 ms: a long label lays out only what is drawn).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Appends whole lines until the size reaches `bytes`, so the result can run over by part of a line
// but never ends inside a line or a UTF-8 character. The same size gives the same text in each
// run.
std::string logText(std::size_t bytes) {
  std::string text;
  for (int n = 0; text.size() < bytes; ++n) {
    text += "2026-01-01 12:00:" + std::to_string(10 + n % 50) + " [INFO] request " + std::to_string(n);
    if (n % 7 == 0) text += " finished with a longer message that wraps over the width of a phone screen";
    if (n % 13 == 0) text += " · Игрок вошёл · 玩家登录";
    text += '\n';
  }
  return text;
}

WindowPtr freshScreen() {
  MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
  Environment::setUpFresh({});
  Environment::removeFreshFoldersAtExit();
  Application::resetForTesting();
  auto w = std::make_shared<Window>(Application::shared().connectedScenes().front());
  w->setBackgroundColor(Color::white());
  w->makeKeyAndVisible();
  Renderer::renderScreen();  // fonts and glyph caches warm up once
  return w;
}

void BM_TextViewOpenAndRenderFirstScreen1MB(benchmark::State& state) {
  auto w = freshScreen();
  const std::string text = logText(1'000'000);
  for (auto _ : state) {
    auto tv = std::make_shared<TextView>();
    tv->setFont(Font::system(11));
    tv->setFrame({8, 50, 374, 760});
    tv->setText(text);
    w->addSubview(tv);
    auto img = Renderer::renderScreen();
    benchmark::DoNotOptimize(img);
    // Teardown stays out of the measured time. The view leaves the window before the next
    // iteration adds its own, so one text view is on screen per render.
    state.PauseTiming();
    tv->removeFromSuperview();
    tv.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_TextViewOpenAndRenderFirstScreen1MB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_TextViewScrollToEndAndRender1MB(benchmark::State& state) {
  auto w = freshScreen();
  const std::string text = logText(1'000'000);
  auto tv = std::make_shared<TextView>();
  tv->setFont(Font::system(11));
  tv->setFrame({8, 50, 374, 760});
  w->addSubview(tv);
  for (auto _ : state) {
    // The view is reused, but the text is set again in each pass, so the measured time covers
    // taking in the megabyte as well as the jump and the render.
    tv->setText(text);
    tv->scrollToEnd();
    auto img = Renderer::renderScreen();
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_TextViewScrollToEndAndRender1MB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

// Median milliseconds of the long label's open and first frame, printed with its target.
double gLongLabelMs = -1;

namespace {

void BM_LabelInScrollView200KB(benchmark::State& state) {
  auto w = freshScreen();
  const std::string text = logText(200'000);
  std::vector<double> ms;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto scroll = std::make_shared<ScrollView>();
    scroll->setFrame({8, 50, 374, 760});
    auto label = std::make_shared<Label>(text);
    label->setFont(Font::system(11));
    label->setNumberOfLines(0);
    Size s = label->sizeThatFits({374, 1e9});
    label->setFrame({0, 0, 374, s.height});
    scroll->addSubview(label);
    scroll->setContentSize(s);
    w->addSubview(scroll);
    auto img = Renderer::renderScreen();
    benchmark::DoNotOptimize(img);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    state.PauseTiming();
    scroll->removeFromSuperview();
    state.ResumeTiming();
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) gLongLabelMs = ms[ms.size() / 2];
}
BENCHMARK(BM_LabelInScrollView200KB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
