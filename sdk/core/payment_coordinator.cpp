/*
 * Starts a payment for a logged-in player or a web page, puts the global loading indicator up and
 * hands the order to the PayManager flow with this object as its delegate. The flow's outcome
 * comes back through onPaySucceeded, onPayFailed or onPayCancelled, each of which takes the
 * indicator down and ends in tellGame. An order whose payment type carries the partner marker goes
 * to the partner plug-in instead, through partnerPay.
 */
#include "sdk/core/payment_coordinator.h"

#include "platform/foundation/delegate_call.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/core_support.h"
#include "sdk/core/partner_channel.h"
#include "sdk/core/sdk_core.h"
#include "sdk/integrations/integration_manager.h"
#include "sdk/log/log.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace core_support;
using platform::callDelegate;

namespace {

Value val(const Text& t) {
  return t ? Value(*t) : Value();
}

// The request's amount as the purchase report takes it; 0 when it is not a number.
double amountOf(const PayRequest& request) {
  // stod reads a leading number and ignores what follows, so "4.99 USD" gives 4.99. Text with no
  // leading number, or one out of range, throws and is reported as 0.
  try {
    return std::stod(str(request.amount));
  } catch (...) {
    return 0;
  }
}

}  // namespace

PaymentCoordinator::PaymentCoordinator(SdkCore& core) : core_(core) {}

std::shared_ptr<PayManager> PaymentCoordinator::flow() {
  auto manager = PayManager::shared();
  manager->setDelegate(shared_from_this());
  return manager;
}

void PaymentCoordinator::pay(const PayRequest& request, bool webInitiated) {
  SDK_LOG(LogLevel::kConsole, "logCorePay");
  // A payment from a web page passes without the login check. One from the game that is refused
  // here ends before the indicator goes up, so there is nothing to hide.
  if (SdkConfig::shared().loginState() != LoginState::LoggedIn && !webInitiated) {
    callDelegate(core_.delegate(), &SdkDelegate::onPayFinished, false);
    return;
  }
  IntegrationManager::logCheckout();
  LoadingView::showGlobal();
  flow()->pay(request, webInitiated);
}

void PaymentCoordinator::attach() {
  flow()->attachEngine();
}

void PaymentCoordinator::resetStorePurchases() {
  flow()->resetStorePurchases();
}

void PaymentCoordinator::tellGame(bool webInitiated, bool success) {
  if (!webInitiated) callDelegate(core_.delegate(), &SdkDelegate::onPayFinished, success);
}

void PaymentCoordinator::openPayLink(const std::string& link) {
  core_.openLink(link);
}

void PaymentCoordinator::onPaySucceeded(bool webInitiated, const PayRequest& request) {
  SDK_LOG(LogLevel::kConsole, "logCorePaySucceeded");
  LoadingView::hideGlobal();
  Toast::showCentre(str(texts()->txtPaySuccess));
  IntegrationManager::logPurchase(val(request.serverOrderId), val(request.currency), amountOf(request));
  tellGame(webInitiated, true);
}

void PaymentCoordinator::onPayFailed(bool webInitiated, const Text& message) {
  LoadingView::hideGlobal();
  // A blank message means a failure without an alert or a log entry; the game is still told below.
  if (!blank(message)) {
    SDK_LOG(LogLevel::kConsole, "logCorePayFailed", Value(*message));
    AlertView::showAlert(str(texts()->txtAlertTitle), *message);
  }
  tellGame(webInitiated, false);
}

void PaymentCoordinator::onPayCancelled(bool webInitiated) {
  SDK_LOG(LogLevel::kConsole, "logCorePayCancelled");
  LoadingView::hideGlobal();
  Toast::showCentre(str(texts()->txtPayCancelled));
  tellGame(webInitiated, false);
}

bool PaymentCoordinator::payViaPartnerIfEligible(const PayChannel& channel, const PayRequest& request) {
  return payViaPartnerIfEligible(str(channel.channelType), request);
}

bool PaymentCoordinator::payViaPartnerIfEligible(const std::string& paymentType, const PayRequest& request) {
  if (!PartnerChannel::enabled()) return false;
  // The empty marker has to be ruled out first: find("") succeeds at position 0, so every payment
  // type would count as the partner's.
  const std::string& marker = str(strings()->partnerPayMarker);
  if (marker.empty() || paymentType.find(marker) == std::string::npos) return false;
  partnerPay(request);
  return true;
}

void PaymentCoordinator::partnerPay(const PayRequest& request) {
  // The indicator that pay() put up comes down before the partner plug-in takes over.
  LoadingView::hideGlobal();
  PartnerChannel::pay(request);
}

}  // namespace sdk
