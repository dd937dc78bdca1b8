// The attribution adapter: turns the integration manager's neutral calls into the attribution
// client's events ("af_login", "af_complete_registration", the configured checkout, purchase and
// start events). Registered under the class name "AppsFlyerAdapter"; stateless.
#pragma once

#include <memory>

#include "sdk/integrations/adapter_registry.h"

namespace sdk {

class AppsFlyerAdapter {
 public:
  static constexpr const char* kClassName = "AppsFlyerAdapter";
  // The class with its operations (what the load-time registration registers).
  static std::shared_ptr<AdapterClass> makeClass();
};

}  // namespace sdk
