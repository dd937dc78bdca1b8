// Helpers shared by the operation groups of this folder.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "sandbox/server_impl.h"

namespace sandbox::ops {

inline long long now() {
  return static_cast<long long>(nowSeconds());
}

// The logged-in player's id, or null for a request without a valid login.
inline Value userOrNull(const Call& c) {
  return c.session["user_id"].isNone() ? Value::null() : c.session["user_id"];
}

// Passwords travel as the lower-case MD5 hex of their text, never in the clear.
bool isMd5Hex(const std::string& s);
bool validAccountName(const std::string& s);
std::string digitsOnly(const std::string& s);
std::string randomDigits(std::size_t n);

// Every occurrence of each placeholder ("{order}") replaced by its value.
std::string fillPlaceholders(std::string text,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace sandbox::ops
