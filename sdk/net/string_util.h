// Text helpers used by the web-page script actions.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace sdk {

struct StringUtil {
  // Removes percent-encoding.
  static std::string urlDecode(std::string_view text);
};

struct UrlUtil {
  // The URL's query as a dictionary: pieces split at "&", then at "="; a piece with exactly two
  // parts stores part 2 (decoded) under part 1 (as written); later duplicates win.
  static platform::Dict queryParams(std::string_view url);
};

}  // namespace sdk
