#include <cmath>
#include <cstdlib>

#include "platform/foundation/dates.h"
#include "platform/foundation/main_loop.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/account/account_pages.h"
#include "sdk/pages/account/relative_time.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

namespace {

std::shared_ptr<AccountPageLinks>& linksSlot() {
  static auto* links = new std::shared_ptr<AccountPageLinks>();
  return *links;
}

}  // namespace

std::shared_ptr<AccountPageLinks> AccountPageLinks::shared() {
  return linksSlot();
}

void AccountPageLinks::setShared(std::shared_ptr<AccountPageLinks> links) {
  linksSlot() = std::move(links);
}

void AccountPageLinks::pushAgreementPage(SdkPage& from, const std::shared_ptr<LinkLabel>& label,
                                         bool acceptOnly) {
  auto links = shared();
  auto nav = from.navigationController();
  if (!links || !nav) return;
  std::weak_ptr<LinkLabel> weakLabel = label;
  auto page = links->makeAgreementPage(acceptOnly, [weakLabel](bool accepted) {
    if (auto l = weakLabel.lock()) l->setAgreed(accepted);
  });
  if (!page) return;
  page->setPageDelegate(from.pageDelegate());
  nav->pushViewController(page, true);
}

namespace account_pages {

bool tooShort(std::string_view text) {
  return credentialTooShort(text);
}

void showValidationAlert(const Text& message) {
  AlertView::showAlert(str(StyleFactory::uiTexts()->txtAlertTitle), str(message));
}

std::optional<LoginAction> actionForMethod(const std::string& methodId) {
  auto theme = StyleFactory::uiTheme();
  // The pairs point into the theme, so `theme` must outlive the loop. The first match wins if two
  // entries are equal, and an absent entry matches nothing.
  const std::pair<const Text*, LoginAction> pairs[] = {
      {&theme->methodIdGuest, LoginAction::Guest},       {&theme->keyPhone, LoginAction::Phone},
      {&theme->methodIdName, LoginAction::Account},      {&theme->methodIdVk, LoginAction::Vk},
      {&theme->methodIdFacebook, LoginAction::Facebook}, {&theme->partnerLoginType, LoginAction::Partner}};
  for (const auto& [id, action] : pairs)
    if (*id && **id == methodId) return action;
  return std::nullopt;
}

}  // namespace account_pages

std::string relativeLoginTime(double t, double now, const platform::TimeZone& zone, const UiTexts& texts) {
  namespace dates = platform::dates;
  // A time ahead of the clock makes this negative, which reads as just now.
  double d = now - t;
  std::string hm = dates::format(t, "HH:mm", zone);
  if (d < 60) return str(texts.uiJustNow);
  if (d < 3600) return std::to_string(static_cast<long>(d / 60)) + str(texts.uiMinutesAgo);
  // Day-of-month numbers are enough for the today test, since two moments less than 24 hours apart
  // with the same number share a date. 23:00 seen at 01:00 has another number and goes on to the
  // calendar check, although only 7200 seconds have passed.
  int dayNow = dates::toCivil(now, zone).day, dayT = dates::toCivil(t, zone).day;
  if (d < 86400 && dayNow == dayT) return str(texts.uiToday) + " " + hm;
  if (d < 172800 && dayNow != dayT) {
    // The day before by the calendar, so the 31st seen on the 1st is yesterday but the 30th is
    // not (comparing day-of-month numbers alone would call any day late last month yesterday).
    if (dates::daysBetween(t, now, zone) == 1) return str(texts.uiYesterday) + " " + hm;
    return dates::format(t, "MM-dd HH:mm", zone);
  }
  if (d < 365.0 * 86400) return dates::format(t, "MM-dd HH:mm", zone);
  return dates::format(t, "yyyy-MM-dd HH:mm", zone);
}

std::string relativeLoginTime(const Text& storedTime) {
  double t = 0;
  if (storedTime && !storedTime->empty()) {
    char* end = nullptr;
    double parsed = std::strtod(storedTime->c_str(), &end);
    // The whole text must be a number: "12abc" stops short of the end and is dropped. strtod also
    // accepts "inf" and "nan", which the finite check turns away; t then stays 0.
    if (end == storedTime->c_str() + storedTime->size() && std::isfinite(parsed)) t = parsed;
  }
  return relativeLoginTime(t, platform::MainLoop::shared().wallTime(), *platform::TimeZone::defaultZone(),
                           *StyleFactory::uiTexts());
}

}  // namespace sdk
