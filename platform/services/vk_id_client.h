// Stand-in of the VK ID client library: configuration with the app's credentials, observers,
// authorization and the URL hand-back — the calls the VK adapter makes. Each call is a line of
// the "vk" journal. Sign-in answers come from the device profile's social.vk section or from
// queueSignInAnswer (see docs/services.md).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/value.h"

namespace platform::ui {
class ViewController;
}

namespace platform::services {

struct VkAuthResult {
  enum class Kind {
    Success,
    Cancelled,
    FlowEnded,  // the library's error that ends the flow (the player closed the confirmation)
    Failed,
  };
  Kind kind = Kind::Cancelled;
  std::int64_t userId = 0;
  std::string accessToken;
  std::string errorText;  // Failed: what went wrong
};

// Observers hear of every finished authorization, after its own completion.
class VkIdObserver {
 public:
  virtual ~VkIdObserver() = default;
  virtual void didCompleteAuth(const VkAuthResult& result) = 0;
};

class VkId {
 public:
  static VkId& shared();
  static void resetForTesting();
  static std::string sdkVersion();  // "2.2.0-standin"

  // Replaces any earlier configuration.
  void configure(const std::string& clientId, const std::string& clientSecret);
  bool isConfigured() const;
  void addObserver(const std::weak_ptr<VkIdObserver>& observer);

  // Without a configuration the authorization fails at once (on the main loop) with an error.
  // Otherwise the answer arrives after the profile's delay: "success" (the profile's test
  // account), "cancel", "flowEnded" or "error".
  using Completion = std::function<void(const VkAuthResult&)>;
  void authorize(const std::string& requestId, const std::shared_ptr<ui::ViewController>& from,
                 Completion completion);
  // Hands a URL to the library; answers true, as the library does.
  bool openUrl(const std::string& url);

  // Control API: answers for the next authorizations, before the profile's.
  static void queueSignInAnswer(const std::string& answer);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
  VkId();
};

}  // namespace platform::services
