#include "sdk/core/parts.h"

#include "sdk/pages/account/account_pages.h"

namespace sdk {

namespace {

// The login and account pages by kind. Their links to the contact and agreement pages and the
// web view reload (AccountPageLinks) are filled here once those page groups are installed.
void installAccountPages() {
  registerAccountPages();
}

}  // namespace

void installParts() {
  // Each part adds its install call here, in the order the parts are set up at program load.
  installAccountPages();
}

}  // namespace sdk
