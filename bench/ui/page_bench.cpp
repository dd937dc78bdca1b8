// Opening an SDK page in its window: the router builds the page and its container, the
// presenter shows it in a new window, and the first frame is laid out and rendered (at the
// device's scale, PNG encoding excluded). Closing is outside the measurement. The same for an
// alert and a toast.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/text.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

using namespace platform::ui;

namespace {

// A login-like card: title, account and password fields, main button, text button.
class BenchPage : public sdk::SdkPage {
 public:
  void viewDidLoad() override {
    SdkPage::viewDidLoad();
    auto v = view();
    auto size = sdk::StyleFactory::pageSize();
    double fh = sdk::StyleFactory::uiTheme()->fieldHeight, w = size.width - 48;
    auto title = sdk::StyleFactory::makeLabel("Sign in");
    title->setFont(Font::system(18, FontWeight::Semibold));
    title->setFrame({24, 14, w, 30});
    v->addSubview(title);
    auto account = sdk::StyleFactory::makeAccountField();
    account->setFrame({24, 64, w, fh});
    v->addSubview(account);
    auto password = sdk::StyleFactory::makePasswordField(false);
    password->setFrame({24, 64 + fh + 14, w, fh});
    v->addSubview(password);
    auto login = sdk::StyleFactory::makeMainButton("Log in");
    login->setFrame({24, 64 + 2 * (fh + 14) + 8, w, 44});
    v->addSubview(login);
    auto other = sdk::StyleFactory::makeTextButton("Forgot password?");
    other->setFrame({24, size.height - 44, w, 30});
    v->addSubview(other);
  }
};

// A fresh app on the sample bundle with a stand-in game window (key and visible).
std::shared_ptr<Window> setUpGame() {
  platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Manual, true);
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  Application::resetForTesting();
  sdk::Presenter::resetForTesting();
  sdk::StyleFactory::resetForTesting();
  auto game = std::make_shared<Window>(Application::shared().connectedScenes().front());
  game->setBackgroundColor(Color::rgb(70, 140, 90));
  for (int i = 0; i < 12; ++i) {
    auto block = std::make_shared<View>(Rect{20.0 + (i % 6) * 60, 40.0 + (i / 6) * 90, 44, 44});
    block->setBackgroundColor(Color::rgb(230, 180, 60));
    game->addSubview(block);
  }
  game->makeKeyAndVisible();
  return game;
}

void BM_OpenPageFirstFrame(benchmark::State& state) {
  auto game = setUpGame();
  auto& loop = platform::MainLoop::shared();
  sdk::PageRouter::registerPage(sdk::PageKind::LoginHome, [] { return std::make_shared<BenchPage>(); });

  auto closeAll = [&] {
    sdk::Presenter::shared().closeAllWindows();
    loop.runUntilIdle();
  };
  // Warm-up: tables, fonts and glyph caches are filled by the first page.
  sdk::PageRouter::openPage(sdk::PageKind::LoginHome, nullptr);
  loop.runUntilIdle();
  Renderer::renderScreen();
  closeAll();

  for (auto _ : state) {
    sdk::PageRouter::openPage(sdk::PageKind::LoginHome, nullptr);
    loop.runUntilIdle();
    auto frame = Renderer::renderScreen();
    benchmark::DoNotOptimize(frame);
    state.PauseTiming();
    if (!frame || sdk::Presenter::shared().windowStack().size() != 1) state.SkipWithError("no page shown");
    closeAll();
    state.ResumeTiming();
  }
  sdk::PageRouter::resetForTesting();
  sdk::Presenter::resetForTesting();
}
BENCHMARK(BM_OpenPageFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// An alert with a title, a two-line message and two buttons: built, presented in its window,
// faded in, laid out and rendered. The close is outside.
void BM_AlertFirstFrame(benchmark::State& state) {
  auto game = setUpGame();
  auto& loop = platform::MainLoop::shared();
  auto closeAll = [&] {
    sdk::Presenter::shared().closeAllWindows();
    loop.runUntilIdle();
  };
  auto show = [&] {
    sdk::AlertView::showAlert("Session ended", "Your session has ended. Please log in again to continue.",
                              {"Cancel", "Log in"}, [](int) {});
    loop.setAutoAdvance(false);
    loop.runUntilIdle();
    loop.setAutoAdvance(true);
    // The frame where it is fully shown (the first one, at alpha 0, draws nothing of it).
    loop.advance(sdk::AlertView::kFadeDuration);
    return Renderer::renderScreen();
  };
  show();
  closeAll();
  for (auto _ : state) {
    auto frame = show();
    benchmark::DoNotOptimize(frame);
    state.PauseTiming();
    if (!frame || sdk::Presenter::shared().windowStack().size() != 1) state.SkipWithError("no alert shown");
    closeAll();
    state.ResumeTiming();
  }
  sdk::Presenter::resetForTesting();
}
BENCHMARK(BM_AlertFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A toast on the game's window: built, placed, sprung in and rendered. Its dismissal is
// outside.
void BM_ToastFirstFrame(benchmark::State& state) {
  auto game = setUpGame();
  auto& loop = platform::MainLoop::shared();
  auto show = [&] {
    sdk::Toast::showBottom("Logged in as demo");
    loop.setAutoAdvance(false);
    loop.runUntilIdle();
    loop.setAutoAdvance(true);
    loop.advance(sdk::Toast::kSpringDuration);  // fully in
    return Renderer::renderScreen();
  };
  show();
  loop.runUntilIdle();
  for (auto _ : state) {
    auto frame = show();
    benchmark::DoNotOptimize(frame);
    state.PauseTiming();
    if (!frame || game->subviews().size() != 13) state.SkipWithError("no toast shown");
    loop.runUntilIdle();  // its two seconds and the slide out
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ToastFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
