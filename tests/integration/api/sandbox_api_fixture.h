// The SDK's server API against the sandbox program over HTTPS, certificate verification on: the
// device maps sdk.sandbox.test to the sandbox's loopback port and trusts its CA. One sandbox
// serves a test suite; each test starts from its seeded data, on a fresh device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "sdk/resources/data_codec.h"
#include "tests/support/sandbox_runner.h"
#include "tests/unit/sdk/net/api_fixture.h"

namespace api_testing {

// What one server call ended with.
struct Outcome {
  bool done = false;
  std::optional<platform::Dict> answer;
  std::optional<platform::Error> error;
  std::string why() const { return error ? error->description() : "no answer"; }
};

class SandboxApiTest : public ApiFixture {
 protected:
  static void SetUpTestSuite() {
    runner() = std::make_unique<sdk_testing::SandboxRunner>(sdk_testing::SandboxOptions::sample());
    std::string error;
    ASSERT_TRUE(runner()->start(&error)) << error;
  }
  static void TearDownTestSuite() { runner().reset(); }

  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.networkState = networkState;
    sandbox().applyTo(p);
    if (!trustSandbox) p.trustedCertificates.clear();
    return p;
  }

  void SetUp() override {
    ASSERT_TRUE(runner() && runner()->running());
    ApiFixture::SetUp();
    ASSERT_TRUE(sandbox().reset());
    sdk::NetworkMonitor::start();
    loop().advance(0.01);
    ASSERT_EQ(sdk::NetworkMonitor::isReachable(), networkState != "none");
  }

  static sdk_testing::SandboxRunner& sandbox() { return *runner(); }
  platform::MainLoop& loop() { return platform::MainLoop::shared(); }

  // Starts a call with callbacks that record its outcome, and runs the loop (virtual time) until
  // one of them ran.
  template <class Start>
  Outcome run(Start start, double timeout = 600) {
    auto o = std::make_shared<Outcome>();
    start([o](const platform::Dict& a) { o->done = true, o->answer = a; },
          [o](const platform::Error& e) { o->done = true, o->error = e; });
    loop().runUntil([o] { return o->done; }, timeout);
    return *o;
  }
  void initialize() {
    auto o = run([](auto s, auto f) { sdk::SdkApi::make()->initialize(s, f); });
    ASSERT_TRUE(o.answer) << o.why();
  }
  // A seeded account of the sandbox's configuration.
  void loginDemo(const std::string& name = "demo") {
    auto o = run([name](auto s, auto f) {
      sdk::SdkApi::make()->loginByName(name, sdk::DataCodec::md5HexText("demo1234"), s, f);
    });
    ASSERT_TRUE(o.answer) << o.why();
  }
  void arm(const platform::Dict& fault) { ASSERT_TRUE(sandbox().arm(fault)); }
  platform::List requests(const std::string& operation = {}) { return sandbox().requests(operation); }
  std::vector<std::string> operations() {
    std::vector<std::string> out;
    for (auto& r : requests()) out.push_back(r["operation"].textOr());
    return out;
  }
  void clearRequests() { ASSERT_TRUE(sandbox().clearRequests()); }
  platform::Value adminData() { return platform::Value::parseJson(sandbox().adminGet("/admin/data")->body); }

  std::string networkState = "wifi";
  bool trustSandbox = true;

 private:
  static std::unique_ptr<sdk_testing::SandboxRunner>& runner() {
    static std::unique_ptr<sdk_testing::SandboxRunner> r;
    return r;
  }
};

}  // namespace api_testing
