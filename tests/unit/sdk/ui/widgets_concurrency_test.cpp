// The widgets' class-level entry points from other threads: alerts, toasts and loading
// indicators asked for from several threads at once, while the main loop runs, all end up on
// screen on the main thread (run under TSan in the concurrency set).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/toast.h"
#include "tests/unit/sdk/ui/widget_test_support.h"

namespace {

using namespace sdk;
using namespace platform::ui;

class WidgetsConcurrencyTest : public widget_testing::WidgetTest {};

TEST_F(WidgetsConcurrencyTest, EntryPointsFromManyThreads) {
  constexpr int kThreads = 4, kEach = 10;
  auto host = std::make_shared<View>(Rect{0, 0, 200, 200});
  game_->addSubview(host);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t, host] {
      for (int i = 0; i < kEach; ++i) {
        std::string n = std::to_string(t) + "." + std::to_string(i);
        if (i % 2)
          AlertView::showAlert("Alert " + n, "from a thread", {"A", "B"}, nullptr);
        else
          AlertView::showAlert("Alert " + n, "from a thread");
        Toast::show("Toast " + n, 0, static_cast<ToastPosition>(i % 3));
        LoadingView::showGlobal("Loading " + n);
        LoadingView::showIn(host, "In view " + n);
        LoadingView::hideGlobal();
      }
      finished.fetch_add(1);
    });
  }
  auto& loop = platform::MainLoop::shared();
  loop.runUntil([&] { return finished.load() == kThreads; }, 60);
  for (auto& th : threads) th.join();
  settle();

  EXPECT_EQ(Presenter::shared().windowStack().size(), std::size_t(kThreads * kEach));
  int toasts = 0, inView = 0;
  for (const auto& window : Application::shared().windows())
    for (const auto& v : window->subviews()) toasts += std::dynamic_pointer_cast<Toast>(v) != nullptr;
  for (const auto& v : host->subviews()) inView += std::dynamic_pointer_cast<LoadingView>(v) != nullptr;
  EXPECT_EQ(toasts, kThreads * kEach);
  EXPECT_EQ(inView, kThreads * kEach);
  // Each thread hid the shared indicator after showing it: the last call of all was a hide.
  EXPECT_FALSE(LoadingView::globalLoading());

  std::thread([host] { LoadingView::hideIn(host); }).join();
  std::thread([] { Presenter::shared().closeAllWindows(); }).join();
  settle();
  EXPECT_TRUE(host->subviews().empty());
  EXPECT_TRUE(Presenter::shared().windowStack().empty());
}

}  // namespace
