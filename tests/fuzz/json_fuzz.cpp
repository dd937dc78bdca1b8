// JSON from outside (server answers, bundle files, device.json): parsing must never crash, and
// whatever parses must come back equal through toJson, compact and pretty.
#include <cstdint>
#include <string_view>

#include "platform/foundation/value.h"
#include "tests/fuzz/fuzz_check.h"

using platform::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Value v = Value::parseJson(text);
  FUZZ_CHECK(!v.isAbsent());
  if (v.isError()) {
    FUZZ_CHECK(v.error()->domain == "JSON");
    return 0;
  }
  (void)v.description();
  for (bool pretty : {false, true}) {
    std::string json = v.toJson(pretty);
    Value again = Value::parseJson(json);
    FUZZ_CHECK(!again.isError());
    FUZZ_CHECK(again == v);
    // Writing is a fixed point after one round.
    FUZZ_CHECK(again.toJson(pretty) == json);
  }
  return 0;
}
