// A test client of the sandbox that packs and signs like the SDK, with the SDK's own codec.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "platform/foundation/value.h"
#include "sandbox/bundle_table.h"
#include "tests/support/sandbox_runner.h"

namespace sandbox_test {

using platform::Dict;
using platform::List;
using platform::Value;

// The sandbox program on one of the bundles, with the string table the tests read keys from.
struct RunningSandbox : sdk_testing::SandboxRunner {
  // Throws when the program does not start.
  explicit RunningSandbox(const std::string& bundle = "bundle", const std::string& configPath = "");
  sandbox::BundleTable table;
  std::string appKey;
};

struct Answer {
  int status = 0;
  std::string raw;
  Value json;  // decoded answer, or a JSON error value
  std::string code() const;
};

class SdkClient {
 public:
  explicit SdkClient(RunningSandbox& s);
  const sandbox::BundleTable& t() const { return sandbox_.table; }
  std::string e(const char* entry) const { return sandbox_.table.text(entry); }

  // Packs, signs and posts params (plus the common fields) to the path of the string-table
  // entry. A blank key signs with the current key.
  Answer call(const std::string& pathEntry, Dict params = {}, const std::string& keyOverride = "");
  Answer post(const std::string& path, const std::string& body, const std::string& query);
  // Envelope without the common fields (the push settings).
  Answer callBare(const std::string& pathEntry, Dict params = {});

  Answer init();
  // Remembers the user id and token of a login answer.
  void takeLogin(const Answer& a);
  std::string code(const char* entry) const { return e(entry); }

  std::string signKey;
  std::string deviceId = "IDFA-0000-TEST";
  std::string token, userId;
  std::string appKey;

  httplib::Result get(const std::string& path);

 private:
  Dict common() const;
  Answer send(const std::string& path, const Dict& body, const std::string& key);
  RunningSandbox& sandbox_;
  std::unique_ptr<httplib::SSLClient> http_;
};

// A receipt as the store sandbox writes it (Base64 of {payload, signature}).
std::string makeReceipt(const std::string& secret, const std::string& bundleId, const List& transactions);
Dict transaction(const std::string& productId, const std::string& transactionId);

}  // namespace sandbox_test
