// The order vault's keychain data: the item the purchase engine reads back at every start may
// have been written by an older version, cut by a crash of an older keychain, or edited on the
// device. Reading must take any text, keep what it can, and write back what it read.
//
// Input: the first byte chooses what the rest is: even, the vault item's text; odd, the whole
// keychain file of the vault's service (the keychain's own format around the item).
#include <cstdint>
#include <string>

#include "platform/device/environment.h"
#include "platform/foundation/files.h"
#include "platform/security/keychain.h"
#include "sdk/pay/order_vault.h"
#include "sdk/resources/record.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_sdk_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sdk_testing::ScopedSdkState::resetAll();
  platform::Environment::setUpFresh({}, std::string(SDK_SOURCE_DIR) + "/bundle");
  platform::Environment::removeFreshFoldersAtExit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  sdk_testing::ScopedSdkState state;
  auto vault = sdk::OrderVault::openVault();
  auto& keychain = platform::Keychain::shared();
  keychain.removeService(vault->service());
  if (data[0] % 2 == 0)
    FUZZ_CHECK(keychain.writeText(vault->service(), vault->account(), text));
  else
    FUZZ_CHECK(platform::files::writeFileAtomically(keychain.pathForService(vault->service()), text));

  auto records = vault->loadAll();
  for (const auto& r : records) {
    FUZZ_CHECK(r);
    FUZZ_CHECK(static_cast<unsigned>(r->status) <= static_cast<unsigned>(sdk::OrderStatus::Verified));
    // A stored record reads back as it was written.
    auto again = sdk::OrderRecord::fromStoredForm(r->toStoredForm());
    FUZZ_CHECK(again && again->toStoredForm() == r->toStoredForm());
  }
  // What was read is written back whole, and reads back the same.
  vault->saveAll(records);
  auto reread = vault->loadAll();
  FUZZ_CHECK(reread.size() == records.size());
  for (std::size_t i = 0; i < records.size(); ++i)
    FUZZ_CHECK(reread[i]->toStoredForm() == records[i]->toStoredForm());
  // A purchase of the first record's product is matched against what is there.
  if (!records.empty()) {
    auto bought = sdk::OrderRecord::recordForPayment(records.front()->productId(), sdk::Text("fuzz-payload"));
    vault->claimForVerification(bought);
    vault->releaseInFlight(bought);
  }
  keychain.removeService(vault->service());
  return 0;
}
