// The Facebook and VK sign-ins through their plug-in proxies, presented over the key window's
// root page, with the two proxies' answers read into one outcome. Without the platform's
// adapter the proxy answers at once as cancelled, so no caller waits. Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/value.h"
#include "sdk/resources/record.h"

namespace sdk {

enum class SocialPlatform { Facebook, Vk };

// Outcome of a social sign-in by a plug-in.
struct SocialSignIn {
  bool cancelled = false;
  std::string error;  // not empty: failed with this description
  Text userId, token, authToken, nonce;
};

// The page sign-ins and shares are presented from: the root page of the key window, as the
// proxies take it (an ObjectBox value; absent without a key window).
platform::Value presentingPage();

void signInWith(SocialPlatform platform, std::function<void(const SocialSignIn&)> done);

}  // namespace sdk
