#include "sdk/core/sdk_core.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/main_loop.h"
#include "platform/foundation/url.h"
#include "platform/ui/application_main.h"
#include "platform/ui/window.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/config/sdk_notifications.h"
#include "sdk/core/parts.h"
#include "sdk/core/startup_notice.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/net/network_monitor.h"
#include "sdk/net/sdk_api.h"
#include "sdk/net/tracking.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

namespace sdk {

using platform::Dict;
using platform::Error;
using platform::List;

namespace {

std::shared_ptr<SdkCore>& coreSlot() {
  static std::shared_ptr<SdkCore> core;
  return core;
}
std::mutex& coreMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}
std::shared_ptr<LocalizedTexts> texts() {
  return SdkConfig::shared().localizedTexts();
}
const std::string& k(const Text& entry) {
  return str(entry);
}

std::string errorMessage(const Error& e) {
  std::vector<Value> args = {Value(e.message.empty() ? e.description() : e.message), Value(e.code)};
  return formatWithValues(str(strings()->fmtErrorWithCode), args);
}

bool blank(const Text& t) {
  return !t || platform::isBlank(std::string_view(*t));
}

std::string schemeOf(const std::string& url) {
  auto u = platform::Url::parse(url);
  return u ? u->scheme : std::string();
}
// The host as written: action names keep their case.
std::string hostOf(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  auto end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
bool isOwnScheme(const std::string& url) {
  const std::string& prefix = str(strings()->sdkSchemePrefix);
  return !prefix.empty() && schemeOf(url).rfind(prefix, 0) == 0;
}

std::optional<Dict> currentAccountDictionary() {
  return AccountStore::currentUserDictionary();
}

class SdkApiServer : public CoreServer {
 public:
  void initialize(Success s, Failure f) override { SdkApi::make()->initialize(std::move(s), std::move(f)); }
  void tokenLogin(Success s, Failure f) override { SdkApi::make()->refreshToken(std::move(s), std::move(f)); }
  void guestLogin(Success s, Failure f) override { SdkApi::make()->guestLogin(std::move(s), std::move(f)); }
  void partnerLogin(const Text& a, const Text& b, Success s, Failure f) override {
    SdkApi::make()->partnerLoginRequest(a, b, std::move(s), std::move(f));
  }
  void bindFacebook(const Text& id, const Text& token, const Text& auth, const Text& nonce, Success s,
                    Failure f) override {
    SdkApi::make()->bindFacebookRequest(id, token, auth, nonce, std::move(s), std::move(f));
  }
  void bindVk(const Text& id, const Text& token, Success s, Failure f) override {
    SdkApi::make()->bindVkRequest(id, token, std::move(s), std::move(f));
  }
  void reportRole(const Dict& role, Success s, Failure f) override {
    SdkApi::make()->reportRoleRequest(role, std::move(s), std::move(f));
  }
  void sendEvent(const Text& type, const Text& content) override {
    SdkApi::make()->sendEventRequest(type, content);
  }
  void serverText(const Text& a, const Text& b, const List& items, Success s, Failure f) override {
    SdkApi::make()->serverTextRequest(a, b, items, std::move(s), std::move(f));
  }
  void registerByName(const std::string& name, const std::string& hash, Success s, Failure f) override {
    SdkApi::make()->registerByName(name, hash, std::move(s), std::move(f));
  }
  void loginByName(const std::string& name, const std::string& hash, Success s, Failure f) override {
    SdkApi::make()->loginByName(name, hash, std::move(s), std::move(f));
  }
  void facebookLogin(const Text& id, const Text& token, const Text& auth, const Text& nonce, Success s,
                     Failure f) override {
    SdkApi::make()->facebookLoginRequest(id, token, auth, nonce, std::move(s), std::move(f));
  }
  void vkLogin(const Text& id, const Text& token, Success s, Failure f) override {
    SdkApi::make()->vkLoginRequest(id, token, std::move(s), std::move(f));
  }
  void sendCode(const std::string& type, const std::string& phone, const std::string& area, Success s,
                Failure f) override {
    SdkApi::make()->sendCode(type, phone, area, std::move(s), std::move(f));
  }
  void phoneLogin(const std::string& phone, const std::string& code, const std::string& area,
                  const Text& name, Success s, Failure f) override {
    SdkApi::make()->phoneLogin(phone, code, area, name, std::move(s), std::move(f));
  }
  void resetPassword(const std::string& phone, const std::string& code, const std::string& area,
                     const std::string& hash, Success s, Failure f) override {
    SdkApi::make()->resetPassword(phone, code, area, hash, std::move(s), std::move(f));
  }
  void changePassword(const std::string& oldHash, const std::string& newHash, Success s, Failure f) override {
    SdkApi::make()->changePassword(oldHash, newHash, std::move(s), std::move(f));
  }
  void bindPhone(const std::string& phone, const std::string& code, const std::string& area, Success s,
                 Failure f) override {
    SdkApi::make()->bindPhone(phone, code, area, std::move(s), std::move(f));
  }
};

}  // namespace

std::shared_ptr<CoreServer> CoreServer::sdkApiServer() {
  return std::make_shared<SdkApiServer>();
}

CoreServices& CoreServices::shared() {
  static CoreServices services;
  return services;
}
void CoreServices::resetForTesting() {
  shared() = CoreServices();
}

SdkCore::SdkCore() : server_(CoreServer::sdkApiServer()) {
  exit_ = [](int status) {
    if (platform::ui::ApplicationMain::isRunning())
      platform::ui::ApplicationMain::terminate(status);
    else
      std::exit(status);
  };
}

std::shared_ptr<SdkCore> SdkCore::shared() {
  std::lock_guard lock(coreMutex());
  auto& core = coreSlot();
  if (!core) core.reset(new SdkCore());
  return core;
}

void SdkCore::resetForTesting() {
  std::lock_guard lock(coreMutex());
  coreSlot().reset();
}

std::string SdkCore::failureMessage(const Error& error) {
  return errorMessage(error);
}

// ---- start-up ----

void SdkCore::loadHook() {
  installParts();
  auto core = shared();
  // The server layer's alerts are real ones, and its log-out and card requests reach the core.
  ApiHost::setShared(std::make_shared<Host>());
  core->registerInitObserver();
  core->startUp();
}

void SdkCore::registerInitObserver() {
  std::weak_ptr<SdkCore> weak = weak_from_this();
  initObserver_ = platform::NotificationCenter::shared().addObserver(
      SdkNotifications::initStateChangedName(), [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->onInitStateChanged(static_cast<unsigned>(n.payload.intOr(0)));
      });
}

void SdkCore::onInitStateChanged(unsigned state) {
  if (state != 2) return;
  if (SdkConfig::shared().loginState() == LoginState::WaitingForInit) {
    SDK_LOG(LogLevel::kDetail, "logCoreResumeLogin");
    login();
  }
  if (!SdkConfig::shared().featureConfig()->logEnabled) Log::removeAllDestinations();
}

void SdkCore::preloadTables() {
  auto& config = SdkConfig::shared();
  config.stringTable();
  config.localizedTexts();
  StyleFactory::uiTexts();
  StyleFactory::uiTheme();
}

void SdkCore::startUp() {
  preloadTables();
  Log::configureLogging();
  // A wait group of two: a network path and the tracking question, then initialize.
  auto pending = std::make_shared<int>(2);
  auto leave = [pending] {
    if (*pending <= 0) return;
    if (--*pending == 0) platform::MainLoop::shared().post([] { SdkCore::shared()->initialize(); });
  };
  auto left = std::make_shared<bool>(false);
  NetworkMonitor::start([leave, left](bool connected) {
    SDK_LOG(LogLevel::kDetail, "logCoreNetworkType", Value(NetworkMonitor::networkType()));
    if (connected && !*left) {
      *left = true;
      leave();
    }
  });
  TrackingAuthorization::request([leave](const Text&) { leave(); });
}

void SdkCore::initialize() {
  auto& config = SdkConfig::shared();
  if (config.initState() != InitState::NotStarted) {
    SDK_LOG(LogLevel::kDetail, "logCoreInitSkipped", Value(static_cast<unsigned>(config.initState())));
    return;
  }
  SDK_LOG(LogLevel::kConsole, "logCoreInitStart");
  config.setInitState(InitState::Requesting);
  std::weak_ptr<SdkCore> weak = weak_from_this();
  server_->initialize(
      [weak](const Dict& answer) {
        if (auto self = weak.lock()) self->initRetryDelay_ = kFirstInitRetryDelay;
        StartupNoticeRunner::runNotices(StartupNotice::listFrom(answer[k(strings()->keyNoticeList)]), 0, [] {
          SDK_LOG(LogLevel::kConsole, "logCoreInitDone");
          SdkConfig::shared().setInitState(InitState::Done);
        });
      },
      [weak](const Error& e) {
        if (auto self = weak.lock()) self->handleInitFailure(e);
      });
}

void SdkCore::handleInitFailure(const Error& error) {
  SdkConfig::shared().setInitState(InitState::NotStarted);
  std::string message = errorMessage(error);
  SDK_LOG(LogLevel::kConsole, "logCoreInitFailed", Value(message));
  std::weak_ptr<SdkCore> weak = weak_from_this();
  auto retry = [weak] {
    if (auto self = weak.lock()) self->initialize();
  };
  auto alertCode = strings()->initAlertErrorCode;
  if (alertCode != 0 && alertCode == error.code) {
    AlertView::showAlert(str(texts()->txtInitFailedTitle), message, [retry](int) { retry(); });
    return;
  }
  // Without end, but not in a tight loop against a server that fails at once.
  double delay = initRetryDelay_;
  initRetryDelay_ = std::min(initRetryDelay_ * 2, kMaxInitRetryDelay);
  platform::MainLoop::shared().postAfter(delay, retry);
}

// ---- login ----

void SdkCore::login() {
  auto& config = SdkConfig::shared();
  if (config.loginState() == LoginState::LoggingIn) {
    SDK_LOG(LogLevel::kConsole, "logCoreLoginBusy");
    return;
  }
  if (config.loginState() == LoginState::LoggedIn) {
    SDK_LOG(LogLevel::kConsole, "logCoreLoginAgain");
    auto d = delegate();
    if (d && d->onLoginSuccess) d->onLoginSuccess(currentAccountDictionary().value_or(Dict()));
    return;
  }
  SDK_LOG(LogLevel::kConsole, "logCoreLogin");
  config.setLoginState(LoginState::WaitingForInit);
  if (config.initState() == InitState::Done) {
    SDK_LOG(LogLevel::kConsole, "logCoreLoginStart");
    config.setLoginState(LoginState::LoggingIn);
    startLoginFlow();
    return;
  }
  SDK_LOG(LogLevel::kConsole, "logCoreLoginWaitsForInit");
}

void SdkCore::loginFailed(const Error& error) {
  // Back to logged out, so the game's next login starts afresh.
  LoadingView::hideGlobal();
  SdkConfig::shared().setLoginState(LoginState::LoggedOut);
  AlertView::showAlert(str(texts()->txtLoginFailedTitle), errorMessage(error));
}

void SdkCore::startLoginFlow() {
  if (tryPartnerLogin()) return;
  std::weak_ptr<SdkCore> weak = weak_from_this();
  if (AccountStore::current()) {
    LoadingView::showGlobal();
    server_->tokenLogin(
        [weak](const Dict& answer) {
          LoadingView::hideGlobal();
          if (auto self = weak.lock()) self->handleLoginSuccess(answer);
        },
        [weak](const Error&) {
          // The next branch shows its own indicator when it needs one; the login page does not.
          LoadingView::hideGlobal();
          AccountStore::clearCurrent();
          if (auto self = weak.lock()) self->startLoginFlow();
        });
    return;
  }
  if (SdkConfig::shared().featureConfig()->guestAutoLogin) {
    LoadingView::showGlobal();
    server_->guestLogin(
        [weak](const Dict& answer) {
          LoadingView::hideGlobal();
          if (auto self = weak.lock()) self->handleLoginSuccess(answer);
        },
        [weak](const Error& e) {
          if (auto self = weak.lock()) self->loginFailed(e);
        });
    return;
  }
  auto kind = AccountStore::allAccounts().empty() ? PageKind::LoginHome : PageKind::SavedAccounts;
  PageRouter::openPage(kind, shared_from_this());
}

void SdkCore::handleLoginSuccess(const Dict& answer) {
  PageRouter::closeAllPages();
  std::weak_ptr<SdkCore> weak = weak_from_this();
  StartupNoticeRunner::runNotices(StartupNotice::listFrom(answer[k(strings()->keyNoticeList)]), 0,
                                  [weak, answer] {
                                    if (auto self = weak.lock()) self->finishLogin(answer);
                                  });
}

void SdkCore::finishLogin(const Dict& answer) {
  SDK_LOG(LogLevel::kConsole, "logCoreLoggedIn");
  SdkConfig::shared().setLoginState(LoginState::LoggedIn);
  const auto& noticeUrl = answer[k(strings()->keyLoginNoticeUrl)];
  if (!platform::isBlank(noticeUrl)) openNoticePage(noticeUrl);
  if (auto& attach = CoreServices::shared().attachPaymentFlow) attach();
  Toast::showCentre(str(texts()->txtLoginSuccess));
  auto ball = SdkConfig::shared().featureConfig()->floatingBall;
  if (ball && ball->enabled) {
    FloatingBall::show();
    std::weak_ptr<SdkCore> weak = weak_from_this();
    FloatingBall::shared()->setTapHandler(FloatingBall::userCenterTapHandler(weak));
  }
  auto d = delegate();
  if (d && d->onLoginSuccess) d->onLoginSuccess(currentAccountDictionary().value_or(Dict()));
}

void SdkCore::logout() {
  SDK_LOG(LogLevel::kConsole, "logCoreLogout");
  auto window = Presenter::shared().mainWindow();
  if (window) LoadingView::showIn(window);
  partnerLogout();
  if (auto& loggedOut = CoreServices::shared().pushLoggedOut) loggedOut();
  AccountStore::clearCurrent();
  SdkConfig::shared().setLoginState(LoginState::LoggedOut);
  auto ball = SdkConfig::shared().featureConfig()->floatingBall;
  if (ball && ball->enabled) FloatingBall::hide();
  std::weak_ptr<SdkCore> weak = weak_from_this();
  std::weak_ptr<platform::ui::Window> weakWindow = window;
  Presenter::shared().closeAllWindowsThen([weak, weakWindow] {
    auto hide = [weakWindow] {
      if (auto w = weakWindow.lock()) LoadingView::hideIn(w);
    };
    auto self = weak.lock();
    auto d = self ? self->delegate() : nullptr;
    if (!d || !d->onLogout) {
      // Nobody is told, but the indicator must not stay over the game.
      hide();
      return;
    }
    std::weak_ptr<SdkDelegate> weakDelegate = d;
    platform::MainLoop::shared().postAfter(kLogoutCallbackDelay, [weakDelegate, hide] {
      if (auto dd = weakDelegate.lock(); dd && dd->onLogout) dd->onLogout();
      hide();
    });
  });
}

// ---- pay and role ----

void SdkCore::pay(const PayRequest& request, bool webInitiated) {
  SDK_LOG(LogLevel::kConsole, "logCorePay");
  if (SdkConfig::shared().loginState() == LoginState::LoggedIn || webInitiated) {
    auto& services = CoreServices::shared();
    if (!services.startPayment) {
      // No payment flow in this build: the payment cannot start, and says so.
      onPayFailed(webInitiated, std::string());
      return;
    }
    if (services.paymentStarts) services.paymentStarts();
    LoadingView::showGlobal();
    services.startPayment(request, webInitiated);
    return;
  }
  auto d = delegate();
  if (d && d->onPayFinished) d->onPayFinished(false);
}

void SdkCore::onPaySucceeded(bool webInitiated, const PayRequest& request) {
  SDK_LOG(LogLevel::kConsole, "logCorePaySucceeded");
  LoadingView::hideGlobal();
  Toast::showCentre(str(texts()->txtPaySuccess));
  if (auto& done = CoreServices::shared().purchaseDone) {
    double amount = 0;
    try {
      amount = std::stod(str(request.amount));
    } catch (...) {
      amount = 0;
    }
    done(request.serverOrderId, request.currency, amount);
  }
  auto d = delegate();
  if (d && d->onPayFinished && !webInitiated) d->onPayFinished(true);
}

void SdkCore::onPayFailed(bool webInitiated, const std::string& message) {
  LoadingView::hideGlobal();
  if (!platform::isBlank(std::string_view(message))) {
    SDK_LOG(LogLevel::kConsole, "logCorePayFailed", Value(message));
    AlertView::showAlert(str(texts()->txtAlertTitle), message);
  }
  auto d = delegate();
  if (d && d->onPayFinished && !webInitiated) d->onPayFinished(false);
}

void SdkCore::onPayCancelled(bool webInitiated) {
  SDK_LOG(LogLevel::kConsole, "logCorePayCancelled");
  LoadingView::hideGlobal();
  Toast::showCentre(str(texts()->txtPayCancelled));
  auto d = delegate();
  if (d && d->onPayFinished && !webInitiated) d->onPayFinished(false);
}

void SdkCore::reportRole(const RoleInfo& role) {
  SDK_LOG(LogLevel::kConsole, "logCoreReportRole");
  auto d = delegate();
  if (SdkConfig::shared().loginState() != LoginState::LoggedIn) {
    if (d && d->onRoleReported) d->onRoleReported(false);
    return;
  }
  for (const Text* field : {&role.zoneName, &role.zoneId, &role.roleId, &role.roleName, &role.roleLevel}) {
    if (blank(*field)) {
      AlertView::showAlert(str(texts()->txtAlertTitle), str(texts()->txtRoleInfoIncomplete));
      return;
    }
  }
  std::weak_ptr<SdkCore> weak = weak_from_this();
  auto copy = std::make_shared<RoleInfo>(role);
  server_->reportRole(
      mapping::toDictionary(role),
      [weak, copy](const Dict&) {
        SDK_LOG(LogLevel::kConsole, "logCoreRoleReported");
        auto self = weak.lock();
        if (!self) return;
        self->partnerReportRole(*copy);
        auto dd = self->delegate();
        if (dd && dd->onRoleReported) dd->onRoleReported(true);
      },
      [weak](const Error&) {
        SDK_LOG(LogLevel::kConsole, "logCoreRoleReportFailed");
        auto self = weak.lock();
        auto dd = self ? self->delegate() : nullptr;
        if (dd && dd->onRoleReported) dd->onRoleReported(false);
      });
}

// ---- launch and URLs ----

void SdkCore::handleLaunch(const Dict& launchOptions, const Value& connectionOptions) {
  auto& config = SdkConfig::shared();
  if (auto url = launchOptions[platform::ui::kLaunchOptionsUrlKey].text()) config.setLaunchUrl(*url);
  if (auto contexts = connectionOptions.list(); contexts && !contexts->empty())
    if (auto url = contexts->front().text()) config.setLaunchUrl(*url);
  SDK_LOG(LogLevel::kDetail, "logCoreLaunch", Value(str(config.launchUrl())));
  if (auto& launch = CoreServices::shared().launch) launch(launchOptions, connectionOptions);
}

bool SdkCore::handleOpenUrl(const std::string& url, const Dict& options, const Value& contexts) {
  std::string logged = url;
  if (auto list = contexts.list(); list && !list->empty())
    if (auto first = list->front().text()) logged = *first;
  SDK_LOG(LogLevel::kDetail, "logCoreOpenUrl", Value(logged));
  if (isOwnScheme(url)) {
    std::string action = hostOf(url);
    auto t = strings();
    // The sender of an outside URL is not known: what cannot be undone waits for the player.
    if (action == str(t->actDeleteAccount) || action == str(t->actResetPurchases)) {
      std::weak_ptr<SdkCore> weak = weak_from_this();
      AlertView::showAlert(str(texts()->txtAlertTitle), url,
                           {str(texts()->txtConfirm), str(texts()->txtCancelled)},
                           [weak, action, url](int i) {
                             if (i != 0) return;
                             if (auto self = weak.lock()) self->dispatchOwnAction(action, url);
                           });
    } else {
      dispatchOwnAction(action, url);
    }
    return true;
  }
  auto& openUrl = CoreServices::shared().openUrl;
  return openUrl ? openUrl(url, options, contexts) : false;
}

void SdkCore::dispatchAction(const platform::web::WebViewPtr& webView, const std::string& name,
                             const Value& argument) {
  ScriptActions::dispatchAction(webView, name, argument);
}

void SdkCore::dispatchOwnAction(const std::string& action, const std::string& url) {
  if (auto& dispatch = CoreServices::shared().scriptAction) dispatch(action, url);
}

void SdkCore::openLink(const std::string& text) {
  if (platform::isBlank(std::string_view(text))) return;
  std::string url = platform::urlDecode(text);
  if (isOwnScheme(url)) {
    dispatchOwnAction(hostOf(url), url);
    return;
  }
  platform::MainLoop::shared().post([url] { platform::ui::Application::shared().openURL(url); });
}

void SdkCore::openUserCenterWithParam(const std::string& text) {
  if (SdkConfig::shared().loginState() != LoginState::LoggedIn) return;
  auto links = SdkConfig::shared().featureConfig()->serviceLinks;
  std::string base = links ? str(links->userCenterUrl) : std::string();
  std::vector<Value> args = {Value(text)};
  openWebPage(base + formatWithValues(str(strings()->fmtUserCenterParam), args));
}

void SdkCore::resetPurchasesAndLogout() {
  if (auto& reset = CoreServices::shared().resetPurchases) reset();
  logout();
}

bool SdkCore::isFacebookBound() const {
  auto a = AccountStore::current();
  return a && a->facebookBound;
}
bool SdkCore::isVkBound() const {
  auto a = AccountStore::current();
  return a && a->vkBound;
}

void SdkCore::shareLinkToFacebook(const std::string& link) {
  if (auto& f = CoreServices::shared().facebookShareLink) f(link);
}
void SdkCore::sharePhotoToFacebook(const std::string& imageUrl) {
  if (auto& f = CoreServices::shared().facebookSharePhoto) f(imageUrl);
}
void SdkCore::openFacebookPage() {
  auto ids = SdkConfig::shared().featureConfig()->socialIds;
  if (auto& f = CoreServices::shared().facebookOpenPage) f(ids ? str(ids->facebookPageId) : std::string());
}
void SdkCore::openVkCommunity() {
  auto ids = SdkConfig::shared().featureConfig()->socialIds;
  if (auto& f = CoreServices::shared().vkOpenCommunity) f(ids ? str(ids->vkCommunityId) : std::string());
}
void SdkCore::openFacebookFriendFinder() {
  if (auto& f = CoreServices::shared().facebookFriendFinder)
    f([](const std::string& error) {
      if (!error.empty()) AlertView::showAlert(str(texts()->txtAlertTitle), error);
    });
}

void SdkCore::bindFacebook(BindCompletion completion) {
  bindWith(true, std::move(completion));
}
void SdkCore::bindVk(BindCompletion completion) {
  bindWith(false, std::move(completion));
}

void SdkCore::bindWith(bool facebook, BindCompletion completion) {
  auto done = [completion](const std::optional<Dict>& account, const Text& error) {
    if (completion) completion(account, error);
  };
  bool loggedIn = SdkConfig::shared().loginState() == LoginState::LoggedIn;
  if (!loggedIn || (facebook ? isFacebookBound() : isVkBound())) {
    done(std::nullopt, loggedIn ? texts()->txtAlreadyBound : texts()->txtLoginFailedTitle);
    return;
  }
  auto& signIn = facebook ? CoreServices::shared().facebookSignIn : CoreServices::shared().vkSignIn;
  if (!signIn) {
    // No sign-in plug-in in this build: the link cannot be made.
    done(std::nullopt, texts()->txtLoginFailedTitle);
    return;
  }
  std::weak_ptr<SdkCore> weak = weak_from_this();
  signIn([weak, facebook, done](const SocialSignIn& result) {
    if (result.cancelled) return done(std::nullopt, texts()->txtCancelled);
    if (!result.error.empty()) return done(std::nullopt, Text(result.error));
    auto self = weak.lock();
    if (!self) return;
    auto ok = [done](const Dict&) { done(currentAccountDictionary(), std::nullopt); };
    auto fail = [done](const Error& e) { done(std::nullopt, Text(errorMessage(e))); };
    if (facebook)
      self->server_->bindFacebook(result.userId, result.token, result.authToken, result.nonce, ok, fail);
    else
      self->server_->bindVk(result.userId, result.token, ok, fail);
  });
}

void SdkCore::logFacebookEvent(const std::string& name, const Dict& params) {
  if (auto& f = CoreServices::shared().logEvent) f("facebook", name, params);
}
void SdkCore::logAppsFlyerEvent(const std::string& name, const Dict& params) {
  if (auto& f = CoreServices::shared().logEvent) f("appsflyer", name, params);
}
void SdkCore::logFirebaseEvent(const std::string& name, const Dict& params) {
  if (auto& f = CoreServices::shared().logEvent) f("firebase", name, params);
}
void SdkCore::logExtraEvent(const std::string& name, const Dict& params) {
  if (auto& f = CoreServices::shared().logEvent) f("extra", name, params);
}

void SdkCore::showRewardedAd(const Text& tag, std::function<void(bool)> completion) {
  auto t = strings();
  auto account = AccountStore::current();
  Dict d;
  d.set(k(t->keyAdUserId), Value(account ? str(account->userId) : std::string()));
  d.set(k(t->keyAdTag), Value(str(tag)));
  Value json = Value(d).toJsonChecked();
  std::string text = json.text() ? *json.text() : std::string();
  if (auto& f = CoreServices::shared().showRewardedAd) f(text, std::move(completion));
}

void SdkCore::sendServerEvent(const Text& type, const Text& content) {
  server_->sendEvent(type, content);
}

void SdkCore::requestServerText(const Text& first, const Text& second, const Text& item,
                                TextCompletion completion) {
  List items = {item ? Value(*item) : Value()};
  server_->serverText(
      first, second, items,
      [completion](const Dict& answer) {
        const auto& v = answer[k(strings()->keyResultList)].at(0);
        if (completion)
          completion(v.text() ? *v.text() : v.isNone() ? std::string() : v.description(), std::nullopt);
      },
      [completion](const Error& e) {
        if (completion) completion(std::string(), Text(e.message.empty() ? e.description() : e.message));
      });
}

// ---- pages ----

void SdkCore::openBindPhonePage(const Value& first, const Value& second) {
  List param = {first, second.isNone() ? Value(std::string()) : second};
  PageRouter::openPage(PageKind::BindPhone, Value(std::move(param)), shared_from_this());
}
void SdkCore::openWebPage(const std::string& url) {
  PageRouter::openPage(PageKind::UserCenter, Value(url), shared_from_this());
}
void SdkCore::openChannelPage(const Value& data, const std::shared_ptr<PageDelegate>& delegate) {
  PageRouter::openPage(PageKind::Channel, data, delegate);
}
void SdkCore::openPasswordPage(const Value& data) {
  PageRouter::openPage(PageKind::Password, data, shared_from_this());
}
void SdkCore::openNoticePage(const Value& data) {
  PageRouter::openPage(PageKind::Notice, data, shared_from_this());
}
void SdkCore::openNoticePageModal(const Value& data) {
  PageRouter::openPageKept(PageKind::Notice, data, shared_from_this());
}
void SdkCore::openCredentialsCard(const Value& data) {
  PageRouter::openPage(PageKind::CredentialsCard, data, shared_from_this());
}
void SdkCore::closeSdkWindow() {
  PageRouter::closeAllPages();
}

// ---- partner channel ----

bool SdkCore::tryPartnerLogin() {
  if (!SdkConfig::shared().partnerChannelEnabled()) return false;
  auto methods = SdkConfig::shared().featureConfig()->loginMethods();
  if (methods.size() != 1 || !methods.front() ||
      str(methods.front()->methodId) != str(strings()->partnerLoginType))
    return false;
  partnerLogin();
  return true;
}

void SdkCore::partnerLogin() {
  closeSdkWindow();
  auto& plugin = CoreServices::shared().partnerLogin;
  if (!plugin) {
    // No partner plug-in in this build: nothing can sign in, and the next login may try again.
    SdkConfig::shared().setLoginState(LoginState::LoggedOut);
    return;
  }
  std::weak_ptr<SdkCore> weak = weak_from_this();
  plugin([weak](const Text& first, const Text& second) {
    auto self = weak.lock();
    if (!self) return;
    LoadingView::showGlobal();
    self->server_->partnerLogin(
        first, second,
        [weak](const Dict& answer) {
          LoadingView::hideGlobal();
          if (auto s = weak.lock()) s->handleLoginSuccess(answer);
        },
        [weak](const Error& e) {
          if (auto s = weak.lock()) s->loginFailed(e);
        });
  });
}

void SdkCore::partnerLogout() {
  if (!SdkConfig::shared().partnerChannelEnabled()) return;
  if (auto& f = CoreServices::shared().partnerLogout) f();
}

bool SdkCore::payViaPartnerIfEligible(const std::string& paymentType, const PayRequest& request) {
  if (!SdkConfig::shared().partnerChannelEnabled()) return false;
  const std::string& marker = str(strings()->partnerPayMarker);
  if (marker.empty() || paymentType.find(marker) == std::string::npos) return false;
  partnerPay(request);
  return true;
}

void SdkCore::partnerPay(const PayRequest& request) {
  LoadingView::hideGlobal();
  if (auto& f = CoreServices::shared().partnerPay) f(request);
}

void SdkCore::partnerReportRole(const RoleInfo& role) {
  if (!SdkConfig::shared().partnerChannelEnabled()) return;
  if (auto& f = CoreServices::shared().partnerReportRole) f(role);
}

// ---- the server layer's host ----

void SdkCore::Host::logout() {
  SdkCore::shared()->logout();
}
void SdkCore::Host::openCredentialsCard(const Dict& credentials) {
  SdkCore::shared()->openCredentialsCard(Value(credentials));
}

}  // namespace sdk
