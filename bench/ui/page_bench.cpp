// Opening an SDK page in its window: the router builds the page and its container, the
// presenter shows it in a new window, and the first frame is laid out and rendered (at the
// device's scale, PNG encoding excluded). Closing is outside the measurement.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/ui/render.h"
#include "platform/ui/text.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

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

void BM_OpenPageFirstFrame(benchmark::State& state) {
  auto& loop = platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Manual, true);
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  Application::resetForTesting();
  sdk::Presenter::resetForTesting();
  sdk::StyleFactory::resetForTesting();
  sdk::PageRouter::registerPage(sdk::PageKind::LoginHome, [] { return std::make_shared<BenchPage>(); });

  auto game = std::make_shared<Window>(Application::shared().connectedScenes().front());
  game->setBackgroundColor(Color::rgb(70, 140, 90));
  for (int i = 0; i < 12; ++i) {
    auto block = std::make_shared<View>(Rect{20.0 + (i % 6) * 60, 40.0 + (i / 6) * 90, 44, 44});
    block->setBackgroundColor(Color::rgb(230, 180, 60));
    game->addSubview(block);
  }
  game->makeKeyAndVisible();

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

}  // namespace
BENCHMARK_MAIN();
