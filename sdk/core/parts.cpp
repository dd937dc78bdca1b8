#include "sdk/core/parts.h"

#include "sdk/core/sdk_core.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/pages/service/service_pages.h"

namespace sdk {

namespace {

// The credentials card by kind, and the contact page's links: the core opens them. The login
// page pushes the contact page; the diagnostics entries are filled once that page group is in.
void installServicePages() {
  registerServicePages();
  ServicePageLinks::shared().openLink = [](const std::string& link) { SdkCore::shared()->openLink(link); };
}

}  // namespace

void installParts() {
  // Each part adds its install call here, in the order the parts are set up at program load.
  installServicePages();
}

}  // namespace sdk
