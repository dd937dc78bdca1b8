// Request bodies reach the sandbox from the network: unpacking must classify every broken
// body, never inflate past its bound, and read back what pack writes.
#include <cstdint>
#include <string_view>

#include "sandbox/envelope.h"
#include "tests/fuzz/fuzz_check.h"

using namespace sandbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  envelope::Bytes body(data, data + size);
  // A small bound, so bodies that inflate far (a zip bomb in a few kilobytes) meet it.
  constexpr std::size_t kMax = 64 * 1024;
  envelope::UnpackError error = envelope::UnpackError::None;
  auto inflated = envelope::unpack(body, kMax, &error);
  if (inflated) {
    FUZZ_CHECK(error == envelope::UnpackError::None);
    FUZZ_CHECK(inflated->size() <= kMax);
  } else {
    FUZZ_CHECK(error != envelope::UnpackError::None);
    FUZZ_CHECK(envelope::describe(error) != nullptr);
  }
  // Whatever the SDK sends, packed, comes out again.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  envelope::Bytes packed = envelope::pack(text);
  error = envelope::UnpackError::None;
  auto back = envelope::unpack(packed, size + 1, &error);
  FUZZ_CHECK(back && std::string_view(reinterpret_cast<const char*>(back->data()), back->size()) == text);
  return 0;
}
