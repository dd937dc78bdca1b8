// The payment side of the core: starts the game's and the web pages' payments in the payment
// flow (PayManager), is the flow's delegate and turns its outcomes into what the player sees
// and what the game hears (a payment a web page started never reaches the game), hands partner
// orders to the partner plug-in, and tells the integration manager of checkouts and purchases.
//
// The core owns it; the flow holds it weakly and is given it again before every call, so a core
// made anew (tests) is the one told. Main thread.
#pragma once

#include <memory>
#include <string>

#include "sdk/pay/pay_manager.h"
#include "sdk/pay/pay_records.h"

namespace sdk {

class SdkCore;

class PaymentCoordinator : public PayManagerDelegate,
                           public std::enable_shared_from_this<PaymentCoordinator> {
 public:
  explicit PaymentCoordinator(SdkCore& core);

  void pay(const PayRequest& request, bool webInitiated);
  // Makes the flow attach to the purchase engine and resume unfinished purchases (every login).
  void attach();
  void resetStorePurchases();
  // The flow asks this with the order answer's payment-type text before it buys.
  bool payViaPartnerIfEligible(const std::string& paymentType, const PayRequest& request);
  void partnerPay(const PayRequest& request);

  // PayManagerDelegate
  void openPayLink(const std::string& link) override;
  void onPaySucceeded(bool webInitiated, const PayRequest& request) override;
  void onPayFailed(bool webInitiated, const Text& message) override;
  void onPayCancelled(bool webInitiated) override;
  bool payViaPartnerIfEligible(const PayChannel& channel, const PayRequest& request) override;

 private:
  // The flow, with this as its delegate.
  std::shared_ptr<PayManager> flow();
  // onPayFinished(success) for the game, unless a web page started the payment.
  void tellGame(bool webInitiated, bool success);

  SdkCore& core_;
};

}  // namespace sdk
