// Peak memory of JSON text → Value for a big answer, as a ratio against the text's own size: how
// much more than the answer itself a parse may take while it runs (target <= 4x). Two shapes of
// 32 MB: one-digit numbers (the worst case: two bytes of text per 40-byte Value) and a list of
// small records (no target; what a long server list looks like).
//
// Peak resident memory is read from the kernel (VmHWM, reset before each parse through
// /proc/self/clear_refs), less what was resident before the parse began.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/foundation/value.h"

namespace {

constexpr std::size_t kTextBytes = std::size_t{32} << 20;

std::string digitsText() {
  std::string t = "[";
  t.reserve(kTextBytes + 8);
  for (int i = 0; t.size() < kTextBytes; ++i) {
    if (i) t += ',';
    t += static_cast<char>('0' + i % 10);
  }
  return t + "]";
}

std::string recordsText() {
  std::string t = "[";
  t.reserve(kTextBytes + 128);
  for (int i = 0; t.size() < kTextBytes; ++i) {
    if (i) t += ',';
    t += "{\"id\":" + std::to_string(i) + ",\"n\":\"p" + std::to_string(i % 1000) +
         "\",\"v\":" + (i % 2 ? "true" : "false") + "}";
  }
  return t + "]";
}

long long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::size_t n = std::char_traits<char>::length(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::stoll(line.substr(n + 1));
  return -1;
}

bool resetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

std::map<std::string, double> ratios;

void measure(benchmark::State& state, const std::string& text, const char* name) {
  double worst = 0;
  bool parsed = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (!resetPeak()) {
      state.SkipWithError("cannot reset the peak (no /proc/self/clear_refs)");
      return;
    }
    long long before = statusKiB("VmRSS:");
    state.ResumeTiming();
    {
      platform::Value v = platform::Value::parseJson(text);
      parsed = !v.isError();
      benchmark::DoNotOptimize(v);
    }
    state.PauseTiming();
    long long peak = statusKiB("VmHWM:");
    worst = std::max(worst, double(peak - before) * 1024.0 / double(text.size()));
    state.ResumeTiming();
  }
  state.counters["peak_x"] = worst;
  state.counters["parsed"] = parsed ? 1 : 0;
  ratios[name] = worst;
}

void BM_ParsePeakMemory32MBDigits(benchmark::State& state) {
  static const std::string text = digitsText();
  measure(state, text, "digits");
}
BENCHMARK(BM_ParsePeakMemory32MBDigits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParsePeakMemory32MBRecords(benchmark::State& state) {
  static const std::string text = recordsText();
  measure(state, text, "records");
}
BENCHMARK(BM_ParsePeakMemory32MBRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (ratios.count("digits"))
    std::printf("JSON peak memory / text size, 32 MB of one-digit numbers: %.2fx (target <= 4x)\n",
                ratios["digits"]);
  if (ratios.count("records"))
    std::printf("JSON peak memory / text size, 32 MB of small records: %.2fx (no target)\n",
                ratios["records"]);
  benchmark::Shutdown();
  return 0;
}
