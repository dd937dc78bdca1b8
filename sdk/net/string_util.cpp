/*
 * Passes both helpers straight to the platform's URL functions, with no handling of its own.
 */
#include "sdk/net/string_util.h"

#include "platform/foundation/url.h"

namespace sdk {

std::string StringUtil::urlDecode(std::string_view text) {
  return platform::urlDecode(text);
}
platform::Dict UrlUtil::queryParams(std::string_view url) {
  return platform::queryParams(url);
}

}  // namespace sdk
