#include "sdk/core/parts.h"

#include <memory>

#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "sdk/core/core_services.h"
#include "sdk/core/sdk_core.h"
#include "sdk/integrations/integration_manager.h"
#include "sdk/integrations/plugins.h"
#include "sdk/net/device_info.h"
#include "sdk/net/sdk_api.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/account/account_pages.h"
#include "sdk/pages/channel/channel_page.h"
#include "sdk/pages/diagnostics/diagnostics_page.h"
#include "sdk/pages/diagnostics/log_viewer.h"
#include "sdk/pages/service/contact_page.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/pages/service/service_pages.h"
#include "sdk/pages/web/agreement_page.h"
#include "sdk/pages/web/notice_page.h"
#include "sdk/pages/web/password_page.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/pages/web/user_center_page.h"
#include "sdk/pay/pay_manager.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"

namespace sdk {

namespace {

// The page a sign-in or share is presented from: the root page of the key window.
platform::Value presentingPage() {
  auto window = Presenter::shared().keyWindow();
  return ObjectBox<platform::ui::ViewController>::wrap(window ? window->rootViewController() : nullptr);
}

// The integration manager, its state observers, and the social, ad and event hooks of the core.
void installIntegrations() {
  using platform::Dict;
  using platform::Value;
  IntegrationManager::registerObservers();
  IntegrationManager::hooks().partnerInitDone = [] { SdkCore::shared()->logout(); };
  DeviceInfo::attributionIdSource() = [] { return AppsFlyerPlugin::appsFlyerUid(); };
  DeviceInfo::analyticsInstanceIdSource() = [] { return FirebasePlugin::appInstanceId(); };

  auto& s = CoreServices::shared();
  s.paymentStarts = [] { IntegrationManager::logCheckout(); };
  s.purchaseDone = [](const Text& orderId, const Text& currency, double amount) {
    IntegrationManager::logPurchase(orderId ? Value(*orderId) : Value(),
                                    currency ? Value(*currency) : Value(), amount);
  };
  s.launch = [](const Dict& launchOptions, const Value& connectionOptions) {
    // No launch options at all is told apart from empty ones, as the platform hands them over.
    IntegrationManager::handleLaunch(launchOptions.empty() ? Value() : Value(launchOptions),
                                     connectionOptions);
  };
  s.openUrl = [](const std::string& url, const Dict& options, const Value& contexts) {
    return IntegrationManager::handleOpenUrl(url.empty() ? Value() : Value(url),
                                             options.empty() ? Value() : Value(options), contexts);
  };
  s.logEvent = [](const std::string& kind, const std::string& name, const Dict& params) {
    if (kind == "facebook") IntegrationManager::logFacebookEvent(name, params);
    if (kind == "appsflyer") IntegrationManager::logAppsFlyerEvent(name, params);
    if (kind == "firebase") IntegrationManager::logFirebaseEvent(name, params);
    if (kind == "extra") IntegrationManager::logExtraEvent(name, params);
  };
  s.facebookSignIn = [](std::function<void(const SocialSignIn&)> done) {
    FacebookPlugin::facebookLogin(presentingPage(), [done](const FacebookLoginResult& r) {
      SocialSignIn out;
      out.cancelled = r.cancelled;
      if (const platform::Error* e = r.error.error())
        out.error = e->message.empty() ? e->description() : e->message;
      if (!out.cancelled && out.error.empty()) {
        out.userId = r.userId;
        out.token = r.accessToken;
        out.authToken = r.authenticationToken;
        out.nonce = r.nonce;
      }
      if (done) done(out);
    });
  };
  s.vkSignIn = [](std::function<void(const SocialSignIn&)> done) {
    VkPlugin::vkLogin(presentingPage(), [done](const VkLoginResult& r) {
      SocialSignIn out;
      out.cancelled = r.cancelled;
      out.error = r.error;
      if (!out.cancelled && out.error.empty()) {
        out.userId = r.userId;
        out.token = r.accessToken;
      }
      if (done) done(out);
    });
  };
  s.facebookShareLink = [](const std::string& link) {
    FacebookPlugin::shareLink(Value(link), presentingPage());
  };
  s.facebookSharePhoto = [](const std::string& imageUrl) {
    FacebookPlugin::sharePhotoFromUrl(Value(imageUrl), presentingPage());
  };
  s.facebookOpenPage = [](const std::string& pageId) { FacebookPlugin::openFacebookProfile(Value(pageId)); };
  s.facebookFriendFinder = [](std::function<void(const std::string& error)> done) {
    FacebookPlugin::openFriendFinder([done](bool, const Value& error) {
      const platform::Error* e = error.error();
      if (done) done(e ? (e->message.empty() ? e->description() : e->message) : std::string());
    });
  };
  s.vkOpenCommunity = [](const std::string& communityId) { VkPlugin::openVkClub(Value(communityId)); };
  s.showRewardedAd = [](const std::string& json, std::function<void(bool)> done) {
    AdsPlugin::showRewardedAd(Value(json), std::move(done));
  };
}

// The credentials card by kind, and the contact page's links: the core opens its links, and its
// two hidden entries open the support pages of the diagnostics group.
void installServicePages() {
  registerServicePages();
  auto& links = ServicePageLinks::shared();
  links.openLink = [](const std::string& link) { SdkCore::shared()->openLink(link); };
  links.openDiagnostics = [](const platform::ui::ViewControllerPtr& from) { DiagnosticsPage::present(from); };
  links.openLogViewer = [](const platform::ui::ViewControllerPtr& from) { LogViewer::present(from); };
}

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

// The push channel: started by the login's push notice, stopped at logout; its actions reach the
// core's links and pages; its background and foreground hooks are in place from program load.
void installPush() {
  auto& services = CoreServices::shared();
  services.startPush = [] { PushManager::shared()->start(); };
  services.pushLoggedOut = [] { PushManager::shared()->disconnect(); };
  PushHooks hooks;
  hooks.openLink = [](const std::string& link) { SdkCore::shared()->openLink(link); };
  hooks.openNoticePage = [](const platform::Value& data) { SdkCore::shared()->openNoticePage(data); };
  hooks.openWebPage = [](const std::string& url) { SdkCore::shared()->openWebPage(url); };
  hooks.closeSdkWindow = [] { SdkCore::shared()->closeSdkWindow(); };
  hooks.terminate = [](int status) { SdkCore::shared()->exitApp(status); };
  auto push = PushManager::shared();
  push->setHooks(std::move(hooks));
  push->installApplicationHooks();
}

// The login and account pages by kind, and their links to the pages of other groups: the home
// page pushes the contact page (service pages) and opens the agreement page (web pages); the
// bind-phone page reloads the web view it was opened from.
void installAccountPages() {
  registerAccountPages();
  auto& links = AccountPageLinks::shared();
  links.makeContactPage = [] { return std::make_shared<ContactPage>(); };
  links.makeAgreementPage = [](bool acceptOnly, AccountPageLinks::AgreementResult result) -> SdkPagePtr {
    return AgreementPage::make(acceptOnly, std::move(result));
  };
  links.reloadWebView = [](const platform::Value& webView) {
    if (auto view = WebViewRef::of(webView)) view->reload();
  };
}

// What the script actions need of the core.
class CoreScriptActionsHost : public ScriptActionsHost {
 public:
  static std::shared_ptr<SdkCore> core() { return SdkCore::shared(); }
  void openPasswordPage(const platform::Value& webView) override { core()->openPasswordPage(webView); }
  void openBindPhonePage(const platform::Value& first, const platform::Value& second) override {
    core()->openBindPhonePage(first, second);
  }
  void logout() override { core()->logout(); }
  void openLink(const std::string& text) override { core()->openLink(text); }
  void openUserCenter(const std::string& url) override { core()->openWebPage(url); }
  void openUserCenterWithParam(const std::string& text) override { core()->openUserCenterWithParam(text); }
  void openNoticePage(const platform::Value& data) override { core()->openNoticePage(data); }
  void resetPurchasesAndLogout() override { core()->resetPurchasesAndLogout(); }
  void deleteAccount(std::function<void(const platform::Error* error)> done) override {
    SdkApi::make()->deleteAccount([done](const platform::Dict&) { done(nullptr); },
                                  [done](const platform::Error& e) { done(&e); });
  }
  void payFromWeb(const WebPayRequest& r) override {
    PayRequest request;
    request.gameOrderId = r.gameOrderId;
    request.productId = r.productId;
    request.amount = r.amount;
    request.productDesc = r.productDesc;
    request.zoneId = r.zoneId;
    request.extraInfo = r.extraInfo;
    request.roleId = r.roleId;
    request.roleName = r.roleName;
    request.roleLevel = r.roleLevel;
    request.serverOrderId = r.serverOrderId;
    request.currency = r.currency;
    core()->pay(request, true);
  }
  void shareLinkToFacebook(const std::string& link) override { core()->shareLinkToFacebook(link); }
  void sharePhotoToFacebook(const std::string& imageUrl) override { core()->sharePhotoToFacebook(imageUrl); }
  void openFacebookPage() override { core()->openFacebookPage(); }
  void bindFacebook(std::function<void(const std::string& error)> done) override {
    core()->bindFacebook(
        [done](const std::optional<platform::Dict>&, const Text& error) { done(str(error)); });
  }
  void openFacebookFriendFinder() override { core()->openFacebookFriendFinder(); }
};

// The web pages: user center (3), password (5), notice (6), and the script bridge behind the
// core's own-scheme URLs.
void installWebPages() {
  PageRouter::registerPage(PageKind::UserCenter, [] { return std::make_shared<UserCenterPage>(); });
  PageRouter::registerPage(PageKind::Password, [] { return std::make_shared<PasswordPage>(); });
  PageRouter::registerPage(PageKind::Notice, [] { return std::make_shared<NoticePage>(); });
  ScriptActions::setHost(std::make_shared<CoreScriptActionsHost>());
  CoreServices::shared().scriptAction = [](const std::string& action, const std::string& url) {
    ScriptActions::dispatchAction(nullptr, action, platform::Value(url));
  };
}

}  // namespace

void installParts() {
  // Each part adds its install call here, in the order the parts are set up at program load.
  installIntegrations();
  installServicePages();
  installPayment();
  installPush();
  installAccountPages();
  installWebPages();
}

}  // namespace sdk
