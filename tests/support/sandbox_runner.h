// The sdk-sandbox program run beside a test or benchmark: started on loopback ports over a
// fresh data folder, ready once it prints its ready line, reached over HTTPS with its own CA
// and through its admin API, stopped with SIGTERM when the runner goes.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/value.h"
#include "tests/support/child_process.h"

namespace sdk_testing {

struct SandboxOptions {
  // Paths relative to the source tree, or absolute.
  std::string bundle = "bundle";
  std::string config = "sandbox/sandbox.json";  // empty: the program's default
  std::string dataDir;                          // empty: a fresh temporary folder
  std::string hostName;                         // empty: the configuration's
  std::vector<std::string> extraArgs;

  // The sample app of the repository, served as sdk.sandbox.test: what a device made with
  // freshDevice() on the sample bundle expects.
  static SandboxOptions sample();
};

class SandboxRunner {
 public:
  explicit SandboxRunner(SandboxOptions options = {});
  ~SandboxRunner();
  SandboxRunner(const SandboxRunner&) = delete;
  SandboxRunner& operator=(const SandboxRunner&) = delete;

  // Starts the program and waits (at most 60 s) for its ready line. False with the reason
  // (and exitStatus() set when it ended) otherwise.
  bool start(std::string* error = nullptr);
  // SIGTERM (or `sig`) and wait (SIGKILL after `graceSeconds`); the program's wait status, -1
  // when it was not running.
  int stop(int sig = SIGTERM, double graceSeconds = 10);
  bool running() const { return child_.running(); }
  int exitStatus() const { return exitStatus_; }

  // From the ready line.
  const platform::Value& readyLine() const { return ready_; }
  int port() const;
  int adminPort() const;
  std::string baseUrl() const;  // https://<served name>:<port>
  std::string hostName() const;
  std::string caCertPath() const;
  // The admin API's bearer token (read from the file the ready line names).
  const std::string& adminToken() const { return adminToken_; }
  pid_t pid() const { return child_.pid(); }
  const std::string& dataDir() const { return dataDir_; }
  const std::string& bundleDir() const { return bundleDir_; }

  // Points a device at this sandbox: the served name on port 443 maps to the loopback port,
  // and the sandbox's CA is a trusted certificate.
  void applyTo(platform::DeviceProfile& profile) const;
  // An HTTPS client of the API port that checks the certificate against the sandbox's CA.
  std::unique_ptr<httplib::SSLClient> apiClient() const;

  // The admin API with the bearer token (one connection a call, so threads may share the runner).
  httplib::Result adminGet(const std::string& path) const;
  httplib::Result adminPost(const std::string& path, const platform::Value& body = platform::Dict{}) const;
  httplib::Result adminDelete(const std::string& path) const;
  // Deletes all data and seeds again, clears faults and the log.
  bool reset() const;
  // Arms a fault (kind, operation or path, count, ...).
  bool arm(const platform::Dict& fault) const;
  // The request log, of one operation when named.
  platform::List requests(const std::string& operation = {}) const;
  bool clearRequests() const;
  // Expires the tokens of one user, or of everyone.
  bool expireTokens(const std::string& userId = {}) const;
  // A device identifier as the admin API shows it (masked: it is a guest's credential).
  static std::string maskedDeviceId(const std::string& id);

 private:
  std::unique_ptr<httplib::Client> admin() const;
  SandboxOptions options_;
  ChildProcess child_;
  platform::Value ready_;
  std::string dataDir_, bundleDir_, adminToken_;
  int exitStatus_ = -1;
};

}  // namespace sdk_testing
