#include "sdk/pages/service/service_pages.h"

#include "sdk/pages/service/credentials_card_page.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/ui/page_router.h"

namespace sdk {

namespace {

std::shared_ptr<ServicePageLinks>& linksSlot() {
  static auto* links = new std::shared_ptr<ServicePageLinks>();
  return *links;
}

}  // namespace

std::shared_ptr<ServicePageLinks> ServicePageLinks::shared() {
  return linksSlot();
}

void ServicePageLinks::setShared(std::shared_ptr<ServicePageLinks> links) {
  linksSlot() = std::move(links);
}

void registerServicePages() {
  PageRouter::registerPage(PageKind::CredentialsCard, [] { return std::make_shared<CredentialsCardPage>(); });
}

}  // namespace sdk
