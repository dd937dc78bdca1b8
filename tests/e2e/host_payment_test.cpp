// Purchases end to end: the host with the sample app buys through the store sandbox and has the
// receipt verified by the sandbox server. A host killed after the store reported the purchase
// and before the verification answered verifies the order at its next start, so the order is
// paid once and the store's transaction finished; a receipt the server refuses ends the order
// as failed and still finishes the transaction.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/device/device_profile.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/value.h"
#include "tests/e2e/host_run.h"
#include "tests/support/sandbox_runner.h"
#include "tests/support/testing.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;
namespace files = platform::files;

constexpr const char* kReceiptSecret = "sandbox-store-secret";  // the sandbox's own setting

const char* kLoginAndBuy = R"({"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "call", "name": "QB_pay:orderID:productID:amount:", "args": [{"ZoneID": 1, "RoleID": "10001", "RoleName": "Aria", "RoleLevel": 12, "ProductDesc": "60 Gems"}, "game-order-1", "velmora.gems.60", 0.99]}
{"step": "tap", "text": "App Store", "timeout": 20}
{"step": "tap", "text": "Pay 0.99"}
)";

class HostPaymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = sdk_testing::makeTempDir("host-payment");
    std::string bundle = sdk_testing::sampleBundlePath();
    ASSERT_NO_FATAL_FAILURE(e2e_testing::makeApp(root, bundle, VELMORA_ENGINE));
    sandbox = e2e_testing::startSandbox(root, bundle, /*guestAutoLogin=*/true);
    ASSERT_TRUE(sandbox);
    device = e2e_testing::makeDevice(root, *sandbox, [](platform::DeviceProfile& profile) {
      profile.store.set("receiptSecret", kReceiptSecret);
    });
  }

  using Run = e2e_testing::HostRun;

  // Plays `scenario`; when `killWhen` answers true (asked as lines come and between them), the
  // host is killed on the spot, as a player's phone ends an app.
  Run run(const std::string& scenario, const std::function<bool()>& killWhen = nullptr) {
    return e2e_testing::runHost(VELMORA_HOST, root, device, scenario,
                                [&](const Dict*) { return killWhen && killWhen(); });
  }

  // The store's record of approved purchases on this device.
  List issued() const {
    auto text = files::readText(files::joinPath(device, "store/issued.json"));
    Value v = text ? Value::parseJson(*text) : Value();
    if (auto l = v.list()) return *l;
    if (auto l = v["transactions"].list()) return *l;
    return {};
  }
  // Unfinished transactions in the store's queue file.
  std::size_t unfinished() const {
    auto text = files::readText(files::joinPath(device, "store/queue.json"));
    Value v = text ? Value::parseJson(*text) : Value();
    if (auto l = v["transactions"].list()) return l->size();
    if (auto l = v.list()) return l->size();
    return 0;
  }
  List orders() const {
    auto res = sandbox->adminGet("/admin/orders");
    if (!res || res->status != 200) return {};
    Value v = Value::parseJson(res->body);
    if (auto l = v["orders"].list()) return *l;
    return {};
  }
  List receipts() const {
    auto res = sandbox->adminGet("/admin/data");
    if (!res || res->status != 200) return {};
    Value v = Value::parseJson(res->body);
    for (const char* path : {"receipts"}) {
      if (auto l = v[path].list()) return *l;
      if (auto l = v["tables"][path].list()) return *l;
      if (auto l = v[path]["rows"].list()) return *l;
      if (auto l = v["tables"][path]["rows"].list()) return *l;
    }
    return {};
  }

  std::string root, device;
  std::unique_ptr<sdk_testing::SandboxRunner> sandbox;
};

TEST_F(HostPaymentTest, AKilledHostVerifiesThePurchaseAtItsNextStart) {
  // Verification answers late, so the host is killed while it waits.
  ASSERT_TRUE(sandbox->arm(Dict{{"operation", "pathVerifyReceipt"}, {"kind", "delay"}, {"delayMs", 15000}}));
  Run first = run(std::string(kLoginAndBuy) + R"({"step": "wait", "seconds": 60}
{"step": "quit"}
)",
                  [&] { return !issued().empty() && !sandbox->requests("pathCreateOrder").empty(); });
  ASSERT_EQ(issued().size(), 1u) << first.all();
  EXPECT_FALSE(first.console("支付回调")) << first.all();
  ASSERT_EQ(unfinished(), 1u);  // paid in the store, not finished: nothing verified it yet
  ASSERT_EQ(orders().size(), 1u);

  ASSERT_TRUE(sandbox->adminDelete("/admin/faults"));
  Run second = run(R"({"step": "tap", "id": "game.login", "note": "log in"}
{"step": "waitEvent", "event": "login", "timeout": 40}
{"step": "waitEvent", "event": "console", "contains": "支付回调", "timeout": 60}
{"step": "wait", "seconds": 1}
{"step": "quit"}
)");
  ASSERT_EQ(second.status, 0) << second.all();
  EXPECT_EQ(unfinished(), 0u) << second.all();
  auto all = orders();
  ASSERT_EQ(all.size(), 1u) << Value(all).toJson(true);
  EXPECT_EQ(all[0]["state"].intOr(), 1) << Value(all).toJson(true);
  int valid = 0;
  for (auto& r : receipts()) valid += r["valid"].intOr() == 1;
  EXPECT_EQ(valid, 1) << Value(receipts()).toJson(true)
                      << Value(sandbox->requests("pathVerifyReceipt"))
                             .toJson(true);  // paid once, however often the receipt was sent
}

// The second purchase of a product is verified late, from the stored order, after the first
// one was credited: the receipt then holds both purchases, and the stored order must name its
// own so the server credits it with the right one.
TEST_F(HostPaymentTest, ASecondPurchaseOfAProductVerifiedLaterIsCreditedWithItsOwnPayment) {
  Run first = run(std::string(kLoginAndBuy) +
                  R"({"step": "waitEvent", "event": "console", "contains": "支付回调", "timeout": 60}
{"step": "wait", "seconds": 1}
{"step": "quit"}
)");
  ASSERT_EQ(first.status, 0) << first.all();
  ASSERT_EQ(orders().size(), 1u);

  // The server is out of reach until the flow gives up on the second purchase for now; then the
  // app goes to the background and comes back.
  ASSERT_TRUE(sandbox->arm(
      Dict{{"operation", "pathVerifyReceipt"}, {"kind", "status"}, {"status", 503}, {"count", 1000}}));
  std::string secondBuy = kLoginAndBuy;
  secondBuy.replace(secondBuy.find("game-order-1"), 12, "game-order-2");
  Run second = e2e_testing::runHost(
      VELMORA_HOST, root, device,
      secondBuy + R"({"step": "waitEvent", "event": "console", "contains": "支付回调", "timeout": 90}
{"step": "wait", "seconds": 1}
{"step": "background"}
{"step": "wait", "seconds": 1}
{"step": "foreground"}
{"step": "wait", "seconds": 15}
{"step": "quit"}
)",
      [&](const Dict* event) {
        // The game has heard that the payment did not go through yet: the server is back.
        if (event && (*event)["event"] == Value("console") &&
            (*event)["text"].textOr().find("支付回调") != std::string::npos)
          sandbox->adminDelete("/admin/faults");
        return false;
      });
  ASSERT_EQ(second.status, 0) << second.all();
  EXPECT_EQ(issued().size(), 2u);
  EXPECT_EQ(unfinished(), 0u) << second.all();
  auto all = orders();
  ASSERT_EQ(all.size(), 2u);
  for (auto& o : all) EXPECT_EQ(o["state"].intOr(), 1) << Value(all).toJson(true) << second.all();
  int valid = 0;
  for (auto& r : receipts()) valid += r["valid"].intOr() == 1;
  EXPECT_EQ(valid, 2) << Value(receipts()).toJson(true);
}

TEST_F(HostPaymentTest, ARefusedReceiptFailsTheOrderAndFinishesTheTransaction) {
  // The device's store signs with another secret than the server's.
  auto profileText = files::readText(files::joinPath(device, "device.json"));
  Value profile = Value::parseJson(*profileText);
  profile.dict()->find("store")->dict()->set("receiptSecret", Value("not-the-servers-secret"));
  ASSERT_TRUE(files::writeFileAtomically(files::joinPath(device, "device.json"), profile.toJson(true)));
  Run r = run(std::string(kLoginAndBuy) +
              R"({"step": "waitEvent", "event": "console", "contains": "支付回调", "timeout": 60}
{"step": "wait", "seconds": 1}
{"step": "quit"}
)");
  ASSERT_EQ(r.status, 0) << r.all();
  EXPECT_EQ(issued().size(), 1u);
  EXPECT_EQ(unfinished(), 0u) << r.all();
  auto all = orders();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["state"].intOr(), -1) << Value(all).toJson(true);
  EXPECT_EQ(sandbox->requests("pathVerifyReceipt").size(), 1u);
}

}  // namespace
