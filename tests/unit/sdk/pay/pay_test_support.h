// Shared by the engine and flow tests: a sample device whose store writes signed receipts, an
// engine delegate that records what the engine reports, a server whose answers the test gives,
// and a core that records the outcomes it hears.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/main_loop.h"
#include "platform/store/store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/pay/iap_manager.h"
#include "sdk/pay/pay_manager.h"
#include "tests/support/recorded_calls.h"
#include "tests/support/testing.h"

namespace pay_testing {

inline constexpr const char* kProduct = "velmora.gems.60";  // 0.99 USD in the sample catalogue
// A second product lets a test keep two payments apart: resolving one by its product id leaves the
// other waiting in the store.
inline constexpr const char* kOtherProduct = "velmora.gems.330";

// Records what the engine reports and keeps each verification's completion for the test to
// answer.
struct EngineRecorder : sdk::IapManagerDelegate {
  std::vector<sdk::EngineState> states;
  struct Failure {
    sdk::OrderRecordPtr record;
    // Empty when the engine reports a failure without an error; lastErrorCode() then gives 0.
    std::optional<platform::Error> error;
  };
  std::vector<Failure> failures;
  struct Verification {
    sdk::OrderRecordPtr record;
    sdk::VerifyCompletion completion;
  };
  std::vector<Verification> verifications;
  std::vector<sdk::OrderRecordPtr> purchased, pendingVerified, purchaseVerified;

  void verifyOrder(const sdk::OrderRecordPtr& r, sdk::VerifyCompletion c) override {
    // The completion is only stored, not called, so the verification stays open until the test
    // calls answer().
    verifications.push_back({r, std::move(c)});
  }
  void onEngineStateChanged(sdk::EngineState s) override { states.push_back(s); }
  void onPurchaseFailed(const sdk::OrderRecordPtr& r, const std::optional<platform::Error>& e) override {
    failures.push_back({r, e});
  }
  void onTransactionPurchased(const sdk::OrderRecordPtr& r) override { purchased.push_back(r); }
  void onPendingOrderVerified(const sdk::OrderRecordPtr& r) override { pendingVerified.push_back(r); }
  void onPurchaseVerified(const sdk::OrderRecordPtr& r) override { purchaseVerified.push_back(r); }

  // Looks at the newest failure only. 0 means either no failure at all or a last failure without
  // an error, so a test that expects 0 should check `failures` as well.
  std::int64_t lastErrorCode() const {
    return failures.empty() || !failures.back().error ? 0 : failures.back().error->code;
  }
  // Answers the newest verification.
  void answer(sdk::VerifyResult result) {
    // A failed ASSERT returns from this method only; the calling test records the failure and runs
    // on.
    ASSERT_FALSE(verifications.empty());
    // The completion is copied out and its slot cleared before the call, because the call may lead
    // to another verifyOrder(), whose push_back can move the vector's elements. The empty slot
    // also makes a second answer to the same verification fail at the check above.
    auto c = verifications.back().completion;
    ASSERT_TRUE(c);
    verifications.back().completion = nullptr;
    c(result);
  }
};

// One shape for all three requests, told apart by `name`. Fields a request doesn't have keep their
// defaults: "state" has no params, while "order" and "verify" leave orderId empty and maxTries at
// 0.
struct PayServerCall {
  std::string name;
  bool web = false;
  platform::Dict params;
  std::string orderId;
  int maxTries = 0;
  sdk::PayServer::Success success;
  sdk::PayServer::Failure failure;
};

// No request is answered when it is made. Its callbacks wait in `calls` until the test picks the
// request by name, as in succeed("order", ...) or fail("verify", ...), so a test decides what is
// still in flight.
class FakePayServer : public sdk::PayServer, public sdk_testing::RecordedCalls<PayServerCall> {
 public:
  using Call = PayServerCall;
  void createOrder(bool web, const platform::Dict& params, Success s, Failure f) override {
    calls.push_back({"order", web, params, {}, 0, s, f});
  }
  void verifyReceipt(const platform::Dict& params, Success s, Failure f) override {
    calls.push_back({"verify", false, params, {}, 0, s, f});
  }
  // maxTries is recorded but not acted on; the unnamed int is dropped, so tests can't check it.
  void queryOrderState(bool web, const std::string& orderId, int maxTries, int, Success s,
                       Failure f) override {
    calls.push_back({"state", web, {}, orderId, maxTries, s, f});
  }
};

class RecordingDelegate : public sdk::PayManagerDelegate {
 public:
  std::vector<std::string> events;  // "succeeded", "failed", "cancelled"
  std::vector<sdk::Text> messages;
  // Grows in step with `events`, so the same index is the same outcome. `messages` grows only on
  // failures and `successes` only on successes, so their indexes count those alone.
  std::vector<bool> webFlags;
  std::vector<sdk::PayRequest> successes;
  std::vector<std::string> links;
  // The answer to every partner offer; the offer itself leaves no trace in `events`.
  bool partnerTakes = false;
  void openPayLink(const std::string& link) override { links.push_back(link); }
  void onPaySucceeded(bool web, const sdk::PayRequest& r) override {
    events.push_back("succeeded");
    webFlags.push_back(web);
    successes.push_back(r);
  }
  void onPayFailed(bool web, const sdk::Text& message) override {
    events.push_back("failed");
    webFlags.push_back(web);
    messages.push_back(message);
  }
  void onPayCancelled(bool web) override {
    events.push_back("cancelled");
    webFlags.push_back(web);
  }
  bool payViaPartnerIfEligible(const sdk::PayChannel&, const sdk::PayRequest&) override {
    return partnerTakes;
  }
};

class StoreDevice : public sdk_testing::FreshSampleDevice {
 protected:
  platform::DeviceProfile profile() const override {
    platform::DeviceProfile p;
    p.store.set("receiptSecret", "test-store-secret");
    return p;
  }
  // With auto-advance on, this also jumps the clock to delayed work, such as a purchase set to
  // take 30 seconds. Use turn() or advance() to stop before a pending delay.
  static void settle() { platform::MainLoop::shared().runUntilIdle(); }
  // Runs what is posted now, without moving time.
  static void turn() {
    auto& loop = platform::MainLoop::shared();
    // With auto-advance off, delayed work stays pending. It is switched on again afterwards
    // whatever it was before.
    loop.setAutoAdvance(false);
    loop.runUntilIdle();
    loop.setAutoAdvance(true);
  }
  static void advance(double s) { platform::MainLoop::shared().advance(s); }
  static const sdk::StringTable& strings() { return *sdk::SdkConfig::shared().stringTable(); }
  static const sdk::LocalizedTexts& texts() { return *sdk::SdkConfig::shared().localizedTexts(); }
  // A snapshot: call it again after the loop has run to see transactions added or finished since.
  static std::vector<platform::store::TransactionPtr> queue() {
    return platform::store::PaymentQueue::defaultQueue().transactions();
  }
  // Sets the outcome alone; the other fields, such as delay and failCode, keep their defaults.
  static platform::store::PurchaseBehaviour behaviour(platform::store::PurchaseBehaviour::Outcome outcome) {
    platform::store::PurchaseBehaviour b;
    b.outcome = outcome;
    return b;
  }
  // A new process: the engine and the store's queue are made anew, the device stays.
  static void restartProcess() {
    // PayManager is not reset here, so a test that also drives the payment flow has to reset that
    // itself.
    sdk::IapManager::resetForTesting();
    platform::store::PaymentQueue::resetForTesting();
  }
};

}  // namespace pay_testing
