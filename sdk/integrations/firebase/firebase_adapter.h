// The analytics adapter: configures the analytics library on the first launch hook and turns
// the integration manager's neutral calls into its events ("login", "sign_up", the configured
// start, checkout and purchase events). Registered under the class name "FirebaseAdapter".
#pragma once

#include <memory>

#include "sdk/integrations/adapter_registry.h"

namespace sdk {

class FirebaseAdapter {
 public:
  static constexpr const char* kClassName = "FirebaseAdapter";
  static std::shared_ptr<AdapterClass> makeClass();
};

}  // namespace sdk
