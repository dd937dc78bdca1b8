#include "sdk/core/core_support.h"

#include <vector>

#include "sdk/log/log_format.h"

namespace sdk::core_support {

bool blank(const Text& t) {
  return !t || platform::isBlank(std::string_view(*t));
}

std::string errorMessage(const platform::Error& e) {
  std::vector<Value> args = {Value(e.message.empty() ? e.description() : e.message), Value(e.code)};
  return formatWithValues(str(strings()->fmtErrorWithCode), args);
}

}  // namespace sdk::core_support
