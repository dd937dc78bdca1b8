// A whole API request handled by the sandbox in-process, without sockets: the request line,
// signature, body unpacking, JSON and every operation behind the path table.
//
// Input: the first line is the request target ("/sdk/v1/login/guest"); the rest is the JSON
// body, which the harness packs and signs the way the SDK does, so inputs reach the operations
// rather than stopping at the signature check. A target starting with "!" sends the rest as the
// raw body, unsigned, to exercise the refusals.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/files.h"
#include "sandbox/envelope.h"
#include "sandbox/server_impl.h"
#include "tests/fuzz/fuzz_check.h"

using platform::Value;

namespace {

sandbox::Server::Impl* gServer = nullptr;
std::string gDataDir;

void removeDataDir() {
  std::error_code ec;
  if (!gDataDir.empty()) std::filesystem::remove_all(gDataDir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char templ[] = "/tmp/sdk-fuzz-sandbox-XXXXXX";
  if (!::mkdtemp(templ)) std::abort();
  gDataDir = templ;
  std::atexit(removeDataDir);
  std::string config = gDataDir + "/sandbox.json";
  // The fewest password-hash rounds the server accepts, so logins do not dominate the run.
  FUZZ_CHECK(platform::files::writeFileAtomically(config, R"({"passwords":{"iterations":1000}})"));
  gServer = new sandbox::Server::Impl();  // kept for the process, as the server would be
  gServer->options.bundleDir = std::string(SDK_SOURCE_DIR) + "/bundle";
  gServer->options.dataDir = gDataDir + "/data";
  gServer->options.configPath = config;
  std::string error;
  if (!gServer->load(&error)) {
    std::fprintf(stderr, "sandbox fuzz: cannot load the sandbox: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto nl = input.find('\n');
  std::string target(input.substr(0, nl));
  std::string_view rest = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  httplib::Request req;
  req.method = "POST";
  req.set_header("Host", "sdk.sandbox.test");
  if (!target.empty() && target[0] == '!') {
    target.erase(0, 1);
    req.body.assign(rest);
  } else {
    sandbox::envelope::Bytes packed = sandbox::envelope::pack(rest);
    Value doc = Value::parseJson(rest);
    std::string appKey = gServer->table.fromWire("CommonParams", doc, "appKey").textOr();
    std::string deviceId = gServer->table.fromWire("CommonParams", doc, "deviceId").textOr();
    std::string key;
    if (!deviceId.empty() && target.find("/init") == std::string::npos)
      key = gServer->deviceSignKey(deviceId);
    if (key.empty()) key = sandbox::envelope::md5Hex(std::string_view(appKey));
    target += "?sign=" + sandbox::envelope::sign(packed, key);
    req.body.assign(packed.begin(), packed.end());
  }
  req.target = target;
  req.path = target.substr(0, target.find('?'));

  httplib::Response res;
  gServer->handleApi(req, res);
  FUZZ_CHECK(res.status >= 200 && res.status < 600);
  // Every answer leaves packed, and is a JSON object once unpacked.
  sandbox::envelope::Bytes body(res.body.begin(), res.body.end());
  sandbox::envelope::UnpackError error;
  auto answer = sandbox::envelope::unpack(body, 64 << 20, &error);
  FUZZ_CHECK(answer);
  Value parsed = Value::parseJson(*answer);
  FUZZ_CHECK(parsed.isDict());
  // Seeds are written by hand: this shows which of them reach an operation.
  if (std::getenv("SANDBOX_FUZZ_VERBOSE"))
    std::fprintf(stderr, "  -> %d %s\n", res.status, parsed.toJson().c_str());
  return 0;
}
