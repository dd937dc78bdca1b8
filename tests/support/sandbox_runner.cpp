/*
 * Launches the sandbox program as a child process and takes its ports, served name, certificate
 * path and token file from the one JSON line it prints first. The accessors, the device settings
 * and the clients all read that parsed line, so they mean something only after start() has
 * returned true. The admin calls build a new client each time, and the helpers on top of them
 * reduce the reply to a bool or a list.
 */
#include "tests/support/sandbox_runner.h"

#include "platform/foundation/files.h"
#include "tests/support/testing.h"

#ifndef SDK_SANDBOX_BINARY
#error "SDK_SANDBOX_BINARY names the sdk-sandbox program"
#endif

namespace sdk_testing {

using platform::Dict;
using platform::List;
using platform::Value;

namespace {

// Only a non-empty relative path is joined to the source tree, so "bundle" works whatever folder
// the test runs in. An empty path stays empty and does not become the root of the tree.
std::string inSourceTree(const std::string& path) {
  return path.empty() || path[0] == '/' ? path : sourcePath(path);
}

}  // namespace

SandboxOptions SandboxOptions::sample() {
  SandboxOptions o;
  o.bundle = sampleBundlePath();
  o.hostName = "sdk.sandbox.test";
  return o;
}

SandboxRunner::SandboxRunner(SandboxOptions options) : options_(std::move(options)) {}

SandboxRunner::~SandboxRunner() {
  stop();
}

bool SandboxRunner::start(std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = "sdk-sandbox: " + why;
    return false;
  };
  // Starting twice is a success that changes nothing: the running program keeps its ports, data
  // and token.
  if (running()) return true;
  bundleDir_ = inSourceTree(options_.bundle);
  // With no dataDir option each start gets another empty folder, so a test that restarts the
  // program and expects its data to survive has to name one.
  dataDir_ = options_.dataDir.empty() ? makeTempDir("sandbox") : options_.dataDir;
  // Both ports are given as 0 and the real numbers come back in the ready line, which is why the
  // check below refuses a line whose ports are not above zero.
  std::vector<std::string> args = {SDK_SANDBOX_BINARY, "--bundle", bundleDir_,     "--data", dataDir_,
                                   "--port",           "0",        "--admin-port", "0"};
  if (!options_.config.empty()) args.insert(args.end(), {"--config", inSourceTree(options_.config)});
  if (!options_.hostName.empty()) args.insert(args.end(), {"--host", options_.hostName});
  // The caller's own arguments come last, after every option set here.
  args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
  std::string why;
  if (!child_.start(args, &why)) return fail(why);
  // Certificates are made on a first run; a sanitizer build is slow at it.
  auto line = child_.readLine(60);
  if (!line) {
    exitStatus_ = child_.wait(1);
    return fail("no ready line (wait status " + std::to_string(exitStatus_) + ")");
  }
  // Stored before it is checked, because port() and adminPort() in the condition read ready_.
  ready_ = Value::parseJson(*line);
  if (!ready_.isDict() || ready_["event"].textOr() != "ready" || port() <= 0 || adminPort() <= 0) {
    child_.stop();
    return fail("unexpected first line: " + *line);
  }
  adminToken_ = platform::files::readText(ready_["adminTokenFile"].textOr()).value_or("");
  // The token goes into an HTTP header, so the newline or spaces that end the file must not be
  // part of it. A file holding nothing else counts as having no token.
  while (!adminToken_.empty() && (adminToken_.back() == '\n' || adminToken_.back() == ' '))
    adminToken_.pop_back();
  if (adminToken_.empty()) {
    child_.stop();
    return fail("no admin token at " + ready_["adminTokenFile"].textOr());
  }
  // Clears the status of an earlier run, so -1 means that this run has not ended through stop().
  exitStatus_ = -1;
  return true;
}

// When nothing runs, the -1 is only returned: exitStatus() still gives the status of the last run
// that ended. This also lets the destructor call it after an explicit stop.
int SandboxRunner::stop(int sig, double graceSeconds) {
  if (!running()) return -1;
  exitStatus_ = child_.stop(sig, graceSeconds);
  return exitStatus_;
}

int SandboxRunner::port() const {
  return static_cast<int>(ready_["port"].intOr());
}
int SandboxRunner::adminPort() const {
  return static_cast<int>(ready_["adminPort"].intOr());
}
std::string SandboxRunner::baseUrl() const {
  return ready_["url"].textOr();
}
std::string SandboxRunner::hostName() const {
  return ready_["host"].textOr();
}
std::string SandboxRunner::caCertPath() const {
  return ready_["caCert"].textOr();
}

void SandboxRunner::applyTo(platform::DeviceProfile& profile) const {
  profile.hostMap.set(hostName() + ":443", Value("127.0.0.1:" + std::to_string(port())));
  profile.trustedCertificates.push_back(caCertPath());
}

std::unique_ptr<httplib::SSLClient> SandboxRunner::apiClient() const {
  auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port());
  c->set_ca_cert_path(caCertPath().c_str());
  c->enable_server_certificate_verification(true);
  c->set_read_timeout(10, 0);
  return c;
}

std::unique_ptr<httplib::Client> SandboxRunner::admin() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", adminPort());
  c->set_read_timeout(10, 0);
  c->set_bearer_token_auth(adminToken_.c_str());
  return c;
}

// The client is a temporary that lives until the end of the statement; the returned result owns
// its response and outlives it.
httplib::Result SandboxRunner::adminGet(const std::string& path) const {
  return admin()->Get(path);
}

httplib::Result SandboxRunner::adminPost(const std::string& path, const Value& body) const {
  return admin()->Post(path, body.toJson(), "application/json");
}

httplib::Result SandboxRunner::adminDelete(const std::string& path) const {
  return admin()->Delete(path);
}

bool SandboxRunner::reset() const {
  auto r = adminPost("/admin/reset");
  return r && r->status == 200;
}

// A newly armed fault is answered with 201, unlike the other admin calls here, which expect 200.
bool SandboxRunner::arm(const Dict& fault) const {
  auto r = adminPost("/admin/faults", fault);
  return r && r->status == 201;
}

// A failed call and an answer without a list both give an empty list, so an empty result alone
// does not prove that nothing was requested.
List SandboxRunner::requests(const std::string& operation) const {
  auto r = adminGet("/admin/requests" + (operation.empty() ? "" : "?operation=" + operation));
  if (!r) return {};
  Value log = Value::parseJson(r->body);
  // The pointer leads into `log`, so the list is copied out before that local goes away.
  const List* l = log["requests"].list();
  return l ? *l : List{};
}

bool SandboxRunner::clearRequests() const {
  auto r = adminDelete("/admin/requests");
  return r && r->status == 200;
}

bool SandboxRunner::expireTokens(const std::string& userId) const {
  auto r = adminPost("/admin/tokens/expire", userId.empty() ? Dict{} : Dict{{"userId", userId}});
  return r && r->status == 200;
}

// Twelve characters is the shortest length that is partly shown: "abcdefgh1234" becomes
// "abcd***1234", while eleven characters give just "***", as the two ends would reveal nearly all
// of it.
std::string SandboxRunner::maskedDeviceId(const std::string& id) {
  if (id.empty()) return id;
  return id.size() < 12 ? "***" : id.substr(0, 4) + "***" + id.substr(id.size() - 4);
}

}  // namespace sdk_testing
