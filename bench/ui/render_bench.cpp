// Compose and render one full phone screen of about 60 views with text (PNG encoding excluded).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/text_field.h"

using namespace platform;
using namespace platform::ui;

namespace {

// Builds the scene the benchmark draws: a window with 14 rows of a cell holding two labels and a
// button, and a search field above them. Application must already have a connected scene, since
// the window is attached to the first one.
WindowPtr buildScreen() {
  auto w = std::make_shared<Window>(Application::shared().connectedScenes().front());
  w->setBackgroundColor(Color::groupedBackground());
  w->makeKeyAndVisible();
  int views = 1;
  for (int row = 0; row < 14; ++row) {
    // Rows step by 54 and are 50 high, leaving a gap of 4: the last one starts at 60 + 13 * 54 =
    // 762 and ends at 812.
    auto cell = std::make_shared<View>(Rect(16, 60 + row * 54, 358, 50));
    cell->setBackgroundColor(Color::white());
    cell->setCornerRadius(10);
    auto title = std::make_shared<Label>("Account row " + std::to_string(row) + " · Игрок · 玩家");
    title->setFrame({12, 4, 250, 22});
    auto detail = std::make_shared<Label>("Last login 12:3" + std::to_string(row % 10));
    detail->setFont(Font::system(13));
    detail->setTextColor(Color::secondaryLabel());
    detail->setFrame({12, 26, 250, 18});
    auto b = std::make_shared<Button>(Button::Type::System);
    b->setTitle("Open");
    b->setFrame({280, 8, 70, 34});
    cell->addSubview(title);
    cell->addSubview(detail);
    cell->addSubview(b);
    w->addSubview(cell);
    views += 4;
  }
  auto field = std::make_shared<TextField>();
  field->setPlaceholder("Search");
  field->borderStyle = BorderStyle::RoundedRect;
  field->setFrame({16, 14, 358, 36});
  w->addSubview(field);
  return w;
}

void BM_RenderPhoneScreen(benchmark::State& state) {
  // The loop, environment and application are reset before buildScreen, which takes its scene from
  // the fresh application.
  MainLoop::resetForTesting(MainLoop::ClockKind::Manual, false);
  Environment::setUpFresh({});
  Environment::removeFreshFoldersAtExit();
  Application::resetForTesting();
  auto w = buildScreen();
  Renderer::renderScreen();  // fonts and glyph caches warm up on the first render
  for (auto _ : state) {
    // Marks the window again before each frame, so that the measured time includes a layout pass
    // and not drawing alone.
    w->setNeedsLayout();
    auto img = Renderer::renderScreen();
    benchmark::DoNotOptimize(img);
  }
  // 1 window + 14 rows * 4 views + 1 field = 58. The number is written by hand: change it together
  // with buildScreen.
  state.counters["views"] = 58;
}
BENCHMARK(BM_RenderPhoneScreen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// Defined beside the long-label benchmark. It stays at -1 until that benchmark has run, so a run
// filtered to other benchmarks prints no label line.
extern double gLongLabelMs;

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (gLongLabelMs >= 0)
    std::printf("200 KB label in a scroll view, open and first frame: %.2f ms (target <= 20 ms)\n",
                gLongLabelMs);
  benchmark::Shutdown();
  return 0;
}
