// Log costs, each as a ratio against a baseline measured in the same run.
//
//   caller:     a real call, SDK_LOG of a table entry with the arguments a call site passes (a
//               product id and an order payload copied into Values, the state), with the
//               destinations the SDK starts with (a console for errors, a file keeping every line
//               scrambled), as the calling thread pays for it, against std::snprintf of the same
//               line (marker, date, function, line number, message) from the same texts.
//                                                                         target <= 1x
//               Lines come in bursts of kBurstLines, each drained (untimed) before the next: a
//               thread's ring holds a burst, and past it the caller waits at the queue's pace,
//               which the throughput row measures. logLine with a list of values, for reference.
//   throughput: lines per second the file destination writes (open, append, close per line,
//               scrambled), against the raw floor of that contract: open, one O_APPEND write of
//               an already made line of the same length, close.           target >= 1x
//               (spdlog's basic file sink flushing every line, which keeps its file open, for
//               reference)
//   date:       the date of a log line (DateFormatter::format, "yyyy-MM-dd HH:mm:ss.SSS" in a
//               zone with summer time, a millisecond later each call, as lines come), against
//               gmtime_r + strftime + snprintf of the milliseconds.          target <= 5x
//               The same a second and a millisecond later each call: the first line of each
//               second, which ICU formats in full.                           no target
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/device/environment.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "sdk/log/log.h"

namespace {

using platform::Value;

const std::string kFormat = "paid %@ for %ld coins in zone %@";
constexpr int kBatch = 2000;
constexpr long kBurstLines = 512;
// What the purchase flow logs when a payment goes through.
const std::string kProductId = "com.example.gems.100";
const std::string kPayload = "order-20260101-000123";

void setUp() {
  static bool done = [] {
    platform::MainLoop::shared();  // this thread is the main thread
    platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
    return true;
  }();
  (void)done;
}

std::shared_ptr<sdk::FileLogDestination> freshFileDestination() {
  setUp();
  sdk::Log::resetForTesting();
  auto file = std::make_shared<sdk::FileLogDestination>();
  file->setMinLevel(0);
  file->setEncodeLines(true);
  for (auto& f : file->logFiles()) platform::files::removeFile(f);
  sdk::Log::addDestination(file);
  return file;
}

// The destinations configureLogging sets up, the file's folder emptied.
std::shared_ptr<sdk::FileLogDestination> startedLogging() {
  setUp();
  sdk::Log::resetForTesting();
  sdk::Log::configureLogging();
  auto file = sdk::Log::fileDestination();
  file->flush();
  for (auto& f : file->logFiles()) platform::files::removeFile(f);
  return file;
}

void BM_LogLineCaller(benchmark::State& state) {
  auto file = startedLogging();
  long i = 0;
  for (auto _ : state) {
    SDK_LOG(sdk::LogLevel::kDetail, "logIapPurchased", Value(kProductId), Value(kPayload), Value(++i));
    if (i % kBurstLines == 0) {
      state.PauseTiming();
      file->flush();
      state.ResumeTiming();
    }
  }
  // Timing stopped with the loop.
  file->flush();
  sdk::Log::resetForTesting();
}

// What the call site alone pays for its arguments (the same Values, made and freed), for reference.
void BM_LogCallArguments(benchmark::State& state) {
  long i = 0;
  for (auto _ : state) {
    Value args[] = {Value(kProductId), Value(kPayload), Value(++i)};
    benchmark::DoNotOptimize(args);
  }
}

void BM_LogLineListCaller(benchmark::State& state) {
  auto file = startedLogging();
  long i = 0;
  for (auto _ : state) {
    sdk::Log::logLine(7, __FILE__, __PRETTY_FUNCTION__, __LINE__, 0, &kFormat,
                      {Value("order-20260101-000123"), Value(++i), Value("eu-west")});
    if (i % kBurstLines == 0) {
      state.PauseTiming();
      file->flush();
      state.ResumeTiming();
    }
  }
  file->flush();
  sdk::Log::resetForTesting();
}

void BM_SnprintfBaseline(benchmark::State& state) {
  char buf[512];
  long i = 0;
  // The line the file destination makes of the call above: "[I] date [function:line] message".
  for (auto _ : state) {
    int n = std::snprintf(buf, sizeof buf, "%s %s [%s:%s] Purchased %s: %s (state %ld)", "[I]",
                          "2026-01-01 00:00:00.000", "void {anonymous}::BM_LogLineCaller()", "42",
                          kProductId.c_str(), kPayload.c_str(), ++i);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
}

void BM_FileDestinationThroughput(benchmark::State& state) {
  auto file = freshFileDestination();
  long i = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k)
      sdk::Log::logLine(7, __FILE__, __PRETTY_FUNCTION__, __LINE__, 0, &kFormat,
                        {Value("order-20260101-000123"), Value(++i), Value("eu-west")});
    file->flush();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  sdk::Log::resetForTesting();
}

// The cheapest way to keep the destination's contract (every line on storage's way before the next
// is made, no file kept open): a real stored line, written again and again by raw system calls.
void BM_RawAppendFloorBaseline(benchmark::State& state) {
  std::string line;
  {
    auto file = freshFileDestination();
    sdk::Log::logLine(7, __FILE__, __PRETTY_FUNCTION__, __LINE__, 0, &kFormat,
                      {Value("order-20260101-000123"), Value(1), Value("eu-west")});
    file->flush();
    auto files = file->logFiles();
    if (!files.empty()) line = platform::files::readText(files.front()).value_or(std::string());
    sdk::Log::resetForTesting();
  }
  if (line.empty()) {
    state.SkipWithError("no stored line to copy");
    return;
  }
  std::string path = platform::files::joinPath(platform::Environment::shared().cachesDir(), "floor.log");
  platform::files::removeFile(path);
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k) {
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        if (fd >= 0) ::close(fd);
        state.SkipWithError("write failed");
        return;
      }
      ::close(fd);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  platform::files::removeFile(path);
}

void BM_SpdlogFileSinkBaseline(benchmark::State& state) {
  setUp();
  std::string path = platform::files::joinPath(platform::Environment::shared().cachesDir(), "spdlog.log");
  platform::files::removeFile(path);
  auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
  auto logger = std::make_shared<spdlog::logger>("bench", sink);
  logger->flush_on(spdlog::level::trace);
  long i = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k)
      logger->info("paid {} for {} coins in zone {}", "order-20260101-000123", ++i, "eu-west");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

constexpr double kLogMoment = 1782907200.0;  // 2026-07-01 12:00:00 UTC

void BM_LogDateFormat(benchmark::State& state) {
  platform::DateFormatter formatter("yyyy-MM-dd HH:mm:ss.SSS", platform::TimeZone::named("Europe/Berlin"));
  long i = 0;
  for (auto _ : state) {
    std::string text = formatter.format(kLogMoment + static_cast<double>(++i) * 0.001);
    benchmark::DoNotOptimize(text);
  }
}

void BM_LogDateFormatNewSecond(benchmark::State& state) {
  platform::DateFormatter formatter("yyyy-MM-dd HH:mm:ss.SSS", platform::TimeZone::named("Europe/Berlin"));
  long i = 0;
  for (auto _ : state) {
    std::string text = formatter.format(kLogMoment + static_cast<double>(++i) * 1.001);
    benchmark::DoNotOptimize(text);
  }
}

void BM_StrftimeBaseline(benchmark::State& state) {
  long i = 0;
  for (auto _ : state) {
    ++i;
    std::time_t secs = static_cast<std::time_t>(kLogMoment) + i / 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%03ld", i % 1000);
    std::string text(buf);
    benchmark::DoNotOptimize(text);
  }
}

// Medians of five runs: the machines are shared and single runs swing.
BENCHMARK(BM_SnprintfBaseline)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LogLineCaller)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LogLineListCaller)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LogCallArguments)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StrftimeBaseline)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LogDateFormat)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LogDateFormatNewSecond)->Repetitions(5)->ReportAggregatesOnly(true);
// Rates by the wall clock: the destination writes on its own thread.
BENCHMARK(BM_RawAppendFloorBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SpdlogFileSinkBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FileDestinationThroughput)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Collects the per-iteration times so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred || r.iterations <= 0) continue;
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      std::string name = r.run_name.function_name;  // without "/real_time" and aggregate suffixes
      // A median wins over single runs; single runs count when there are no aggregates.
      if (median || !medians.count(name))
        seconds[name] = r.real_accumulated_time / static_cast<double>(r.iterations);
      if (median) medians.insert(name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  platform::Environment::removeFreshFoldersAtExit();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& s = reporter.seconds;
  auto has = [&](const char* n) { return s.count(n) != 0; };
  if (has("BM_LogLineCaller") && has("BM_SnprintfBaseline"))
    std::printf("logLine on the caller / snprintf: %.2fx (target <= 1x)\n",
                s["BM_LogLineCaller"] / s["BM_SnprintfBaseline"]);
  if (has("BM_LogCallArguments") && has("BM_SnprintfBaseline"))
    std::printf("the call's arguments alone / snprintf: %.2fx (reference)\n",
                s["BM_LogCallArguments"] / s["BM_SnprintfBaseline"]);
  if (has("BM_LogLineListCaller") && has("BM_SnprintfBaseline"))
    std::printf("logLine with a list of values on the caller / snprintf: %.2fx (reference)\n",
                s["BM_LogLineListCaller"] / s["BM_SnprintfBaseline"]);
  if (has("BM_FileDestinationThroughput") && has("BM_RawAppendFloorBaseline"))
    std::printf("file destination throughput / raw open-append-close floor: %.2fx (target >= 1x)\n",
                s["BM_RawAppendFloorBaseline"] / s["BM_FileDestinationThroughput"]);
  if (has("BM_FileDestinationThroughput") && has("BM_SpdlogFileSinkBaseline"))
    std::printf("file destination throughput / spdlog flushing every line: %.2fx (reference)\n",
                s["BM_SpdlogFileSinkBaseline"] / s["BM_FileDestinationThroughput"]);
  if (has("BM_LogDateFormat") && has("BM_StrftimeBaseline"))
    std::printf("log line date / gmtime_r+strftime: %.2fx (target <= 5x)\n",
                s["BM_LogDateFormat"] / s["BM_StrftimeBaseline"]);
  if (has("BM_LogDateFormatNewSecond") && has("BM_StrftimeBaseline"))
    std::printf("log line date, each in a new second / gmtime_r+strftime: %.2fx (no target)\n",
                s["BM_LogDateFormatNewSecond"] / s["BM_StrftimeBaseline"]);
  benchmark::Shutdown();
  return 0;
}
