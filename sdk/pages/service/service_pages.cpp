/*
 * Holds the single set of hooks the service pages call, and registers the credentials card,
 * building a new page each time the router asks.
 */
#include "sdk/pages/service/service_pages.h"

#include "sdk/pages/service/credentials_card_page.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/ui/page_router.h"

namespace sdk {

ServicePageLinks& ServicePageLinks::shared() {
  static ServicePageLinks links;
  return links;
}

void ServicePageLinks::resetForTesting() {
  shared() = ServicePageLinks();
}

void registerServicePages() {
  PageRouter::registerPage(PageKind::CredentialsCard, [] { return std::make_shared<CredentialsCardPage>(); });
}

}  // namespace sdk
