// sdk-probe: runs the SDK's own initialisation (and then the named server operations) against
// the server an app bundle names, as a device would, and prints each decoded answer.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/log/pretty_printer.h"
#include "sdk/net/init_url_resolver.h"
#include "sdk/net/network_monitor.h"
#include "sdk/net/sdk_api.h"
#include "sdk/resources/data_codec.h"

namespace {

const char* kUsage =
    "usage: sdk-probe --app DIR --device DIR [options] [OPERATION ...]\n"
    "\n"
    "Runs the SDK's initialisation against the server named by the app's resource bundle, with\n"
    "the device's host mapping and trusted certificates, then each OPERATION in order. Prints\n"
    "every decoded answer (secrets masked) and how long it took. Exits 0 when all succeeded.\n"
    "\n"
    "Operations:\n"
    "  init                     initialisation only (always runs first)\n"
    "  guest                    guest login (reuses the device's saved guest account)\n"
    "  login:NAME:PASSWORD      login by name and password\n"
    "  register:NAME:PASSWORD   register a new account by name\n"
    "  refresh                  token refresh of the current account\n"
    "  push                     push settings of the current account\n"
    "  text                     server text request\n"
    "  event:TYPE:CONTENT       server event (sent without an answer callback; waits 2 s)\n"
    "  code:PHONE:AREA          send a verification code\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS        give up on one operation after this long (default 60)\n"
    "  --verbose                print the SDK's log lines (requests and answers, masked)\n"
    "  --help                   this text\n";

using Clock = std::chrono::steady_clock;

// The two flags tell three outcomes apart: ok set means answer holds the reply, done without ok
// means error is filled, and done still false after the wait means the time-out came first.
struct Result {
  bool done = false;
  bool ok = false;
  platform::Dict answer;
  platform::Error error;
};

// Cuts at each colon and keeps empty parts, so "login:bob:" gives "login", "bob" and "". Even an
// empty string gives one part, which is why main can read p[0] without a check.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(':', start)) != std::string::npos; start = at + 1)
    parts.push_back(s.substr(start, at - start));
  parts.push_back(s.substr(start));
  return parts;
}

// Returns the exit status for bad arguments or setup, so main can report and leave with one return
// statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "sdk-probe: %s\n", message.c_str());
  return 2;
}

}  // namespace

// Exit status 2 means wrong usage or setup, 1 a failed operation, 0 success. The arguments are
// read in full first, but operation names are checked only when their turn comes.
int main(int argc, char** argv) {
  std::string app, device;
  double timeout = 60;
  bool verbose = false;
  std::vector<std::string> ops;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i past the value it returns, so the loop does not read that value as an option. It
    // takes whatever comes next: "--app --verbose" makes "--verbose" the folder. With nothing left
    // it ends the process itself, as a lambda cannot return from main.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sdk-probe: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--app") {
      app = value("--app");
    } else if (a == "--device") {
      device = value("--device");
    } else if (a == "--timeout") {
      // atof gives 0 for text that is not a number, so "abc" is turned down by the same test as 0
      // and negative values, while "30s" counts as 30.
      timeout = std::atof(value("--timeout").c_str());
      if (timeout <= 0) return fail("--timeout needs a positive number of seconds");
    } else if (a == "--verbose") {
      verbose = true;
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option " + a + " (see --help)");
    } else {
      ops.push_back(a);
    }
  }
  if (app.empty() || device.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!platform::files::isDirectory(app)) return fail("no app folder at " + app);

  auto& loop = platform::MainLoop::shared();
  // Has to come before the configuration is read below, because the init host comes from the app's
  // bundle.
  platform::Environment::setUp(app, device);
  if (verbose) {
    auto console = std::make_shared<sdk::ConsoleLogDestination>();
    console->setMinLevel(sdk::LogLevel::kVerbose);
    console->setAsynchronous(false);
    sdk::Log::addDestination(console);
  }
  auto& config = sdk::SdkConfig::shared();
  if (sdk::str(config.stringTable()->initHost).empty()) return fail("the app's bundle names no init host");

  // The init retries only while the network is up, as on a phone.
  sdk::NetworkMonitor::start();
  // Waits at most 10 seconds and goes on either way, so an unreachable network shows up as a
  // failed init.
  loop.runUntil([] { return sdk::NetworkMonitor::isReachable(); }, 10);
  std::printf("network: %s\n", sdk::NetworkMonitor::networkType().c_str());

  auto print = [](const std::string& name, const Result& r, double seconds) {
    std::printf("== %s: %s in %.1f ms\n", name.c_str(), r.ok ? "ok" : "FAILED", seconds * 1000);
    if (r.ok)
      std::printf("%s\n", sdk::ApiRequest::maskedForLog(platform::Value(r.answer)).toJson(true).c_str());
    else
      std::printf("%s\n", r.done ? r.error.description().c_str() : "no answer before the time-out");
    std::fflush(stdout);
  };

  using Start = std::function<void(sdk::ApiRequest::Success, sdk::ApiRequest::Failure)>;
  // Makes a callback-style SDK call look synchronous: it starts the call, then runs the main loop
  // until a callback sets done or the time-out passes. Time is counted from before the start.
  auto run = [&](const std::string& name, const Start& start) {
    auto r = std::make_shared<Result>();
    auto t0 = Clock::now();
    // Both callbacks share ownership of the Result, so an answer that arrives after the time-out
    // still writes to live memory.
    start([r](const platform::Dict& a) { r->done = r->ok = true, r->answer = a; },
          [r](const platform::Error& e) { r->done = true, r->error = e; });
    loop.runUntil([r] { return r->done; }, timeout);
    print(name, *r, std::chrono::duration<double>(Clock::now() - t0).count());
    return r->ok;
  };

  std::printf("init: %s\n", sdk::InitUrlResolver::shared().initUrl().c_str());
  // The operations below depend on a finished initialisation, so a failure here ends the run
  // before any of them.
  if (!run("init", [](auto s, auto f) { sdk::SdkApi::make()->initialize(s, f); })) return 1;

  int failures = 0;
  for (const auto& op : ops) {
    auto p = split(op);
    const std::string& kind = p[0];
    bool ok = false;
    // Already done above, so naming it neither repeats the request nor touches the failure count.
    if (kind == "init") {
      continue;
    } else if (kind == "guest") {
      ok = run(op, [](auto s, auto f) { sdk::SdkApi::make()->guestLogin(s, f); });
    } else if ((kind == "login" || kind == "register") && p.size() == 3) {
      std::string hash = sdk::DataCodec::md5HexText(p[2]);
      // Passes kind rather than op as the title, which keeps the password out of the printed
      // heading. Capturing by reference works because run calls the lambda before it returns.
      ok = run(kind, [&](auto s, auto f) {
        if (kind == "login")
          sdk::SdkApi::make()->loginByName(p[1], hash, s, f);
        else
          sdk::SdkApi::make()->registerByName(p[1], hash, s, f);
      });
    } else if (kind == "refresh") {
      ok = run(op, [](auto s, auto f) { sdk::SdkApi::make()->refreshToken(s, f); });
    } else if (kind == "push") {
      // A server refusal ends the fetch silently: the time-out reports it.
      ok = run(op, [](auto s, auto) { sdk::SdkApi::make()->fetchPushConfig(s); });
    } else if (kind == "text") {
      ok = run(op, [](auto s, auto f) {
        sdk::SdkApi::make()->serverTextRequest(std::nullopt, std::nullopt, std::nullopt, s, f);
      });
    } else if (kind == "code" && p.size() == 3) {
      // The fixed title leaves the phone number out of the heading.
      ok = run("code", [&](auto s, auto f) { sdk::SdkApi::make()->sendCode("login", p[1], p[2], s, f); });
    } else if (kind == "event" && p.size() == 3) {
      sdk::SdkApi::make()->sendEventRequest(p[1], p[2]);
      // Keeps the main loop turning so the request can go out. No result is known, so an event
      // never counts as a failure.
      loop.runFor(2);
      std::printf("== event: sent (the SDK takes no answer for events)\n");
      ok = true;
    } else {
      // Also reached by a known name with the wrong number of parts, such as "login:bob" or a
      // password containing a colon. Operations before it have already run.
      std::fprintf(stderr, "sdk-probe: unknown operation %s (see --help)\n", op.c_str());
      return 2;
    }
    if (!ok) ++failures;
  }
  sdk::Log::flush();
  return failures ? 1 : 0;
}
