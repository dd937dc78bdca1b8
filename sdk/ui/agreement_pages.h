// How the login pages reach the agreement page, which lives in the web page group above them:
// the core installs the factory at start-up. Without one, no agreement page opens.
#pragma once

#include <functional>

#include "sdk/ui/sdk_page.h"

namespace sdk {

struct AgreementPages {
  // A new agreement page: accept only (true) or accept and decline; `done` gets the answer
  // after the page has closed.
  using Factory = std::function<SdkPagePtr(bool acceptOnly, std::function<void(bool accepted)> done)>;
  static Factory& factory() {
    static Factory f;
    return f;
  }
  static SdkPagePtr make(bool acceptOnly, std::function<void(bool accepted)> done) {
    auto& f = factory();
    return f ? f(acceptOnly, std::move(done)) : nullptr;
  }
};

}  // namespace sdk
