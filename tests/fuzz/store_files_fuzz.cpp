// The store's inputs from disk and from the device: receipts (the SDK sends the device's receipt
// to the server; the sandbox and the device's store check their signature) and the device
// store's queue file, which a kill may leave at any point of a write and a developer may edit.
//
// Input: the first byte chooses what the rest is: 0, a receipt text to verify; 1, a JSON list of
// transactions to sign into a receipt and read back; 2, the queue file, and after a 0x01 byte
// the list of issued transactions.
#include <cstdint>
#include <string>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/foundation/main_loop.h"
#include "platform/store/store.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_sdk_state.h"

using platform::Value;

namespace {

// Any secret will do: a receipt not made with it must never verify.
const std::string kSecret = "fuzz-receipt-secret";

void checkQueue(const std::string& queueText, const std::string& issuedText) {
  auto& env = platform::Environment::shared();
  std::string queuePath = platform::files::joinPath(env.storeDir(), "queue.json");
  std::string issuedPath = platform::files::joinPath(env.storeDir(), "issued.json");
  FUZZ_CHECK(platform::files::makeDirectories(env.storeDir()));
  FUZZ_CHECK(platform::files::writeFileAtomically(queuePath, queueText));
  FUZZ_CHECK(platform::files::writeFileAtomically(issuedPath, issuedText));
  platform::store::PaymentQueue::resetForTesting();
  auto first = platform::store::PaymentQueue::defaultQueue().transactions();
  for (const auto& t : first) {
    FUZZ_CHECK(t);
    FUZZ_CHECK(static_cast<int>(t->state) >= 0 && static_cast<int>(t->state) <= 4);
  }
  platform::MainLoop::shared().runUntilIdle();
  // Loading again (the next start) finds the same transactions.
  platform::store::PaymentQueue::resetForTesting();
  auto second = platform::store::PaymentQueue::defaultQueue().transactions();
  FUZZ_CHECK(second.size() == first.size());
  platform::store::PaymentQueue::resetForTesting();
  platform::files::removeFile(queuePath);
  platform::files::removeFile(issuedPath);
  platform::files::removeFile(env.receiptPath());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sdk_testing::ScopedSdkState::resetAll();
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      FUZZ_CHECK(platform::store::verifyReceipt(text, kSecret).isNone());
      FUZZ_CHECK(platform::store::verifyReceipt(text, "").isNone());
      break;
    case 1: {
      Value parsed = Value::parseJson(text);
      const platform::List* list = parsed.list();
      if (!list) break;
      std::string receipt = platform::store::makeReceipt("com.fuzz.app", *list, kSecret);
      Value doc = platform::store::verifyReceipt(receipt, kSecret);
      FUZZ_CHECK(doc.isDict());
      FUZZ_CHECK(doc["bundleId"].textOr() == "com.fuzz.app");
      FUZZ_CHECK(doc["transactions"] == Value::parseJson(Value(*list).toJson()));
      FUZZ_CHECK(platform::store::verifyReceipt(receipt, kSecret + "x").isNone());
      break;
    }
    default: {
      sdk_testing::ScopedSdkState state;
      auto cut = text.find('\x01');
      checkQueue(text.substr(0, cut), cut == std::string::npos ? std::string() : text.substr(cut + 1));
    }
  }
  return 0;
}
