// Indented text of dictionaries, lists, errors and HTTP bodies for log lines. Bounded: 7 levels
// of dictionaries and 5 of lists (deeper levels print as an item count), 200 characters per
// scalar, 500 characters of a text body.
#pragma once

#include <string>

#include "platform/foundation/value.h"

namespace sdk {

struct PrettyPrinter {
  static std::string describe(const platform::Value& value);
  static std::string describeHeaders(const platform::Value& headers);
  static std::string describeBody(const platform::Value& body);
  static std::string describeError(const platform::Value& error);
  static std::string describeError(const platform::Error* error);
};

}  // namespace sdk
