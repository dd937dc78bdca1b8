// Automation scenario files are written by hand and by scripts: parsing must take any text and
// answer every line with a step, nothing, or an error naming the line, before anything runs.
#include <cstdint>
#include <string>

#include "engine/scenario.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  engine::Scenario scenario = engine::parseScenario(text);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  int previous = 0;
  for (const engine::Step& step : scenario.steps) {
    // Steps come in line order, each from a line of the text.
    FUZZ_CHECK(step.line > previous && step.line <= lines);
    previous = step.line;
    FUZZ_CHECK(engine::stepKindName(step.kind) != nullptr);
    FUZZ_CHECK(step.timeout >= 0 && step.seconds >= 0);
  }
  for (const std::string& error : scenario.errors) {
    std::size_t digits = 0;
    while (digits < error.size() && error[digits] >= '0' && error[digits] <= '9') ++digits;
    FUZZ_CHECK(digits > 0 && error.compare(digits, 2, ": ") == 0);
  }
  FUZZ_CHECK(scenario.steps.size() + scenario.errors.size() <= static_cast<std::size_t>(lines));
  return 0;
}
