// One request envelope round trip against the sandbox on loopback (HTTPS, verification on),
// split into packing and signing, the transfer, and unpacking and parsing of the answer.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/foundation/main_loop.h"
#include "sdk/config/sdk_config.h"
#include "sdk/net/api_request.h"
#include "sdk/net/common_params.h"
#include "sdk/net/device_info.h"
#include "sdk/net/init_url_resolver.h"
#include "sdk/resources/data_codec.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"

namespace {

using Clock = std::chrono::steady_clock;
// Seconds as a double on the monotonic clock; the sums below stay in seconds and become
// microseconds only in the counters.
double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void BM_ApiRoundTrip(benchmark::State& state) {
  sdk_testing::SandboxRunner server(sdk_testing::SandboxOptions::sample());
  std::string error;
  if (!server.start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  platform::DeviceProfile profile;
  profile.networkState = "wifi";
  // The profile has to be complete, network state and sandbox settings included, before
  // freshDevice takes it.
  server.applyTo(profile);
  sdk_testing::freshDevice(profile, sdk_testing::sampleBundlePath());
  auto& loop = platform::MainLoop::resetForTesting(platform::MainLoop::ClockKind::Real);

  auto& config = sdk::SdkConfig::shared();
  platform::Dict params = config.commonParams()->dictionary();
  // Pads the body with 4096 bytes of one repeated character, so it is large to serialise but
  // compresses very well.
  params.set("bench", platform::Value(std::string(4096, 'x')));
  std::string url = sdk::InitUrlResolver::shared().initUrl();

  double pack = 0, transfer = 0, unpack = 0;
  std::int64_t failures = 0;
  for (auto _ : state) {
    // What send does before the bytes leave.
    auto t0 = Clock::now();
    // This request is only timed, never sent: send below does the same work again inside its own
    // time, which is why packed is subtracted there.
    auto request = sdk::ApiRequest::buildUrlRequest(
        url, platform::Value(sdk::ApiRequest::addCommonParams(params)).toJson(true));
    benchmark::DoNotOptimize(request);
    double packed = since(t0);

    bool done = false;
    platform::Dict answer;
    auto t1 = Clock::now();
    // Either callback ends the wait. After an error answer stays empty, yet the round still enters
    // the averages, so read the times together with the failures counter.
    sdk::ApiRequest::make()->send(
        url, params, [&](const platform::Dict& a) { answer = a, done = true; },
        [&](const platform::Error&) { ++failures, done = true; });
    loop.runUntil([&] { return done; }, 30);
    double whole = since(t1);

    // The answer's side: restore the header, inflate, parse.
    auto body = sdk::DataCodec::packBody(sdk::bytesOf(platform::Value(answer).toJson()));
    // The clock starts after packBody, since repacking the answer only prepares input for the
    // timed unpacking.
    auto t2 = Clock::now();
    auto parsed = platform::Value::parseJson(sdk::DataCodec::unpackBody(*body));
    benchmark::DoNotOptimize(parsed);
    double unpacked = since(t2);

    pack += packed;
    unpack += unpacked;
    // With whole 5 ms, packed 0.2 ms and unpacked 0.1 ms, 4.7 ms count as transfer. The parts are
    // timed separately from send, so their sum can exceed whole; the clamp keeps such a round from
    // going negative.
    transfer += std::max(0.0, whole - packed - unpacked);
  }
  auto n = static_cast<double>(state.iterations());
  // Mean per iteration: 0.5 s over 1000 iterations gives 500. The failures counter is a total
  // instead.
  state.counters["pack_sign_us"] = pack / n * 1e6;
  state.counters["transfer_us"] = transfer / n * 1e6;
  state.counters["unpack_parse_us"] = unpack / n * 1e6;
  state.counters["failures"] = static_cast<double>(failures);
  server.stop();
}
BENCHMARK(BM_ApiRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
