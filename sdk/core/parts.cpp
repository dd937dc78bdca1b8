#include "sdk/core/parts.h"

#include "sdk/core/core_services.h"
#include "sdk/core/sdk_core.h"
#include "sdk/pages/channel/channel_page.h"
#include "sdk/pay/pay_manager.h"
#include "sdk/ui/page_router.h"

namespace sdk {

namespace {

// The core as the payment flow's delegate. It reaches the core through shared() on every call,
// so a core made anew (tests) is the one told.
class CorePaymentDelegate : public PayManagerDelegate {
 public:
  void openPayLink(const std::string& link) override { SdkCore::shared()->openLink(link); }
  void onPaySucceeded(bool webInitiated, const PayRequest& request) override {
    SdkCore::shared()->onPaySucceeded(webInitiated, request);
  }
  void onPayFailed(bool webInitiated, const Text& message) override {
    SdkCore::shared()->onPayFailed(webInitiated, str(message));
  }
  void onPayCancelled(bool webInitiated) override { SdkCore::shared()->onPayCancelled(webInitiated); }
  bool payViaPartnerIfEligible(const PayChannel& channel, const PayRequest& request) override {
    return SdkCore::shared()->payViaPartnerIfEligible(str(channel.channelType), request);
  }
};

void installPayment() {
  static const auto delegate = std::make_shared<CorePaymentDelegate>();
  auto& services = CoreServices::shared();
  services.startPayment = [](const PayRequest& request, bool webInitiated) {
    auto manager = PayManager::shared();
    manager->setDelegate(delegate);
    manager->pay(request, webInitiated);
  };
  services.attachPaymentFlow = [] {
    auto manager = PayManager::shared();
    manager->setDelegate(delegate);
    manager->attachEngine();
  };
  services.resetPurchases = [] {
    auto manager = PayManager::shared();
    manager->setDelegate(delegate);
    manager->resetStorePurchases();
  };
  PageRouter::registerPage(PageKind::Channel, [] { return std::make_shared<ChannelPage>(); });
}

}  // namespace

void installParts() {
  // Each part adds its install call here, in the order the parts are set up at program load.
  installPayment();
}

}  // namespace sdk
