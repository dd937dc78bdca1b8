// Sections added from other threads: each arrives on the main loop, none is lost, and the table
// shows them all.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sdk/pages/diagnostics/diagnostics_page.h"
#include "tests/unit/sdk/pages/diagnostics/diagnostics_fixture.h"

namespace {

using namespace sdk;
using diagnostics_testing::DiagnosticsFixture;
using platform::Dict;
using platform::Value;

class DiagnosticsPageConcurrency : public DiagnosticsFixture {};

TEST_F(DiagnosticsPageConcurrency, SectionsAddedFromOtherThreadsArriveOnTheMainLoop) {
  auto page = DiagnosticsPage::present(host_, Value(Dict{{"a", 1}}), "first");
  settle();
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        page->addSection(Value(Dict{{"thread", t}, {"i", i}}),
                         "t" + std::to_string(t) + "." + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  // Posted, not appended on the calling threads.
  EXPECT_EQ(page->sectionCount(), 1u);
  settle();
  ASSERT_EQ(page->sectionCount(), std::size_t(1 + kThreads * kEach));
  EXPECT_EQ(page->tableView()->numberOfSections(), 1 + kThreads * kEach);
  // Each thread's sections keep the order it added them in.
  std::vector<int> next(kThreads, 0);
  for (std::size_t s = 1; s < page->sectionCount(); ++s) {
    auto thread = page->rowValue({int(s), 1}).intOr(-1);  // keys "i", "thread"
    auto i = page->rowValue({int(s), 0}).intOr(-1);
    ASSERT_GE(thread, 0);
    EXPECT_EQ(i, next[std::size_t(thread)]++);
  }
}

}  // namespace
