// The VK adapter: configures the VK ID library with the app's credentials, signs in, hands URLs
// to the library and opens a community page. A small wrapper object keeps the pending sign-in's
// completion and observes the library. Registered under the class name "VkAdapter".
#pragma once

#include <memory>

#include "sdk/integrations/adapter_registry.h"

namespace sdk {

class VkAdapter {
 public:
  static constexpr const char* kClassName = "VkAdapter";
  static std::shared_ptr<AdapterClass> makeClass();
  // Tests only, by convention: forgets the wrapper (and a pending sign-in's completion).
  static void resetForTesting();
};

}  // namespace sdk
