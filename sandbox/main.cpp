// sdk-sandbox: the publisher sandbox server for integrating and testing the SDK offline.
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/foundation/files.h"
#include "sandbox/sandbox_server.h"

#ifndef SANDBOX_DEFAULT_CONFIG
// Applies only when the build has not defined its own path; main falls back on it when --config is
// not given.
#define SANDBOX_DEFAULT_CONFIG ""
#endif

namespace {

void usage() {
  std::fprintf(
      stderr,
      "usage: sdk-sandbox --bundle DIR --data DIR [--config FILE] [--port N] [--admin-port N] [--host NAME]\n"
      "  --bundle DIR      app folder or its resource bundle folder (the string table)\n"
      "  --data DIR        database and certificates (made on first run)\n"
      "  --config FILE     JSON configuration (default: the sandbox.json of the source tree)\n"
      "  --port N          HTTPS port on 127.0.0.1 (0: a free port)\n"
      "  --admin-port N    admin API port on 127.0.0.1 (0: a free port)\n"
      "  --host NAME       served name in the certificate and URLs (default sdk.sandbox.test)\n");
}

// Accepts a whole decimal number from 0 to 65535 and leaves *out untouched otherwise. "8443"
// passes; "80x" fails because end stops at the x, and "70000" fails on the range.
bool parsePort(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

// The options of the command line; exits with status 2 (0 for --help) when they are not usable.
sandbox::Options parseArguments(int argc, char** argv) {
  sandbox::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "sdk-sandbox: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--bundle")
      options.bundleDir = value();
    else if (arg == "--data")
      options.dataDir = value();
    else if (arg == "--config")
      options.configPath = value();
    else if (arg == "--host")
      options.hostName = value();
    else if (arg == "--port" || arg == "--admin-port") {
      int* target = arg == "--port" ? &options.port : &options.adminPort;
      if (!parsePort(value(), target)) {
        std::fprintf(stderr, "sdk-sandbox: %s takes a port number 0-65535\n", arg.c_str());
        std::exit(2);
      }
    } else if (arg == "--help" || arg == "-h") {
      usage();
      std::exit(0);
    } else {
      std::fprintf(stderr, "sdk-sandbox: unknown argument %s\n", arg.c_str());
      usage();
      std::exit(2);
    }
  }
  if (options.bundleDir.empty() || options.dataDir.empty()) {
    usage();
    std::exit(2);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  sandbox::Options options = parseArguments(argc, argv);
  if (options.configPath.empty() && platform::files::exists(SANDBOX_DEFAULT_CONFIG)) {
    options.configPath = SANDBOX_DEFAULT_CONFIG;
  }

  // Signals are taken by one thread with sigwait, so shutdown runs outside a signal handler.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  sandbox::Server server(options);
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "sdk-sandbox: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", server.readyLine().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  std::fprintf(stderr, "sdk-sandbox: stopping (signal %d)\n", sig);
  // Clients get a moment to finish; one that stalls mid-request does not hold the program up.
  if (!server.stopWithin(std::chrono::milliseconds(1000))) {
    std::fprintf(stderr, "sdk-sandbox: connections still open after 1 s are dropped\n");
    std::fflush(stderr);
    std::fflush(stdout);
    // Their threads still use the server, so it is not torn down; every answered write is in
    // the database already.
    std::_Exit(0);
  }
  return 0;
}
