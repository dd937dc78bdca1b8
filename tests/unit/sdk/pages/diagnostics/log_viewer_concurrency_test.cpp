// The viewer's background reads while another thread logs: every text shown holds whole lines
// only, in the order they were logged, and the last reload after the writer ends shows them all.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "sdk/pages/diagnostics/log_viewer.h"
#include "tests/unit/sdk/pages/diagnostics/diagnostics_fixture.h"

namespace {

using namespace sdk;
using diagnostics_testing::DiagnosticsFixture;

// The numbers of the "concurrent line <n>" messages in `text`; -1 for a line that is neither a
// file header, nor blank, nor such a message (a torn or garbled line).
std::vector<int> lineNumbers(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.rfind("=====", 0) == 0) continue;
    auto at = line.find("concurrent line ");
    std::size_t used = 0;
    int n = -1;
    if (at != std::string::npos) {
      std::string rest = line.substr(at + 16);
      try {
        n = std::stoi(rest, &used);
      } catch (...) {
        n = -1;
      }
      if (used != rest.size()) n = -1;
    }
    out.push_back(n);
  }
  return out;
}

class LogViewerConcurrency : public DiagnosticsFixture {};

TEST_F(LogViewerConcurrency, ReloadsWhileLinesAreWrittenShowWholeLinesInOrder) {
  auto viewer = LogViewer::showFromViewController(host_);
  settle();
  constexpr int kLines = 400;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::string format = "concurrent line %d";
    for (int i = 0; i < kLines; ++i)
      Log::logLine(LogLevel::kInfo, __FILE__, "writer", 1, 0, &format, {platform::Value(i)});
    Log::flush();
    done = true;
  });
  int reloads = 0;
  std::size_t lastCount = 0;
  while (!done || reloads < 3) {
    viewer->reloadLogs();
    settle();
    ++reloads;
    const std::string& text = viewer->textView()->text();
    if (text == str(texts()->txtNoLogs)) continue;
    auto numbers = lineNumbers(text);
    for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i)) << text;
    EXPECT_GE(numbers.size(), lastCount);
    lastCount = numbers.size();
    if (reloads > 10000) break;
  }
  writer.join();
  viewer->reloadLogs();
  settle();
  EXPECT_EQ(lineNumbers(viewer->textView()->text()).size(), static_cast<std::size_t>(kLines));
}

}  // namespace
