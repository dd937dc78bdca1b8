#include "sdk/core/login_controller.h"

#include "platform/foundation/delegate_call.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/window.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/core_support.h"
#include "sdk/core/partner_channel.h"
#include "sdk/core/payment_coordinator.h"
#include "sdk/core/sdk_core.h"
#include "sdk/core/startup_notice.h"
#include "sdk/log/log.h"
#include "sdk/push/push_manager.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/floating_ball.h"
#include "sdk/ui/loading_view.h"
#include "sdk/ui/page_router.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace core_support;
using platform::callDelegate;
using platform::Dict;
using platform::Error;
using platform::weakTarget;

namespace {

Dict currentAccountDictionary() {
  return AccountStore::currentUserDictionary().value_or(Dict());
}

bool floatingBallEnabled() {
  auto ball = SdkConfig::shared().featureConfig()->floatingBall;
  return ball && ball->enabled;
}

}  // namespace

LoginController::LoginController(SdkCore& core) : core_(core) {}

void LoginController::login() {
  auto& config = SdkConfig::shared();
  if (config.loginState() == LoginState::LoggingIn) {
    SDK_LOG(LogLevel::kConsole, "logCoreLoginBusy");
    return;
  }
  if (config.loginState() == LoginState::LoggedIn) {
    SDK_LOG(LogLevel::kConsole, "logCoreLoginAgain");
    callDelegate(core_.delegate(), &SdkDelegate::onLoginSuccess, currentAccountDictionary());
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

void LoginController::loginFailed(const Error& error) {
  // Back to logged out, so the game's next login starts afresh.
  LoadingView::hideGlobal();
  SdkConfig::shared().setLoginState(LoginState::LoggedOut);
  AlertView::showAlert(str(texts()->txtLoginFailedTitle), errorMessage(error));
}

void LoginController::loginAnswered(const Dict& answer) {
  LoadingView::hideGlobal();
  handleLoginSuccess(answer);
}

void LoginController::tokenLoginRefused(const Error&) {
  // The next branch shows its own indicator when it needs one; the login page does not.
  LoadingView::hideGlobal();
  AccountStore::clearCurrent();
  startLoginFlow();
}

void LoginController::startLoginFlow() {
  if (tryPartnerLogin()) return;
  if (AccountStore::current()) {
    LoadingView::showGlobal();
    core_.server()->tokenLogin(weakTarget(weak_from_this(), &LoginController::loginAnswered),
                               weakTarget(weak_from_this(), &LoginController::tokenLoginRefused));
    return;
  }
  if (SdkConfig::shared().featureConfig()->guestAutoLogin) {
    LoadingView::showGlobal();
    core_.server()->guestLogin(weakTarget(weak_from_this(), &LoginController::loginAnswered),
                               weakTarget(weak_from_this(), &LoginController::loginFailed));
    return;
  }
  auto kind = AccountStore::allAccounts().empty() ? PageKind::LoginHome : PageKind::SavedAccounts;
  if (kind == PageKind::LoginHome && SdkConfig::shared().featureConfig()->loginMethods().empty()) {
    // A login page without a single method has nothing to tap: say so, and leave the login
    // logged out so that the game's next login runs the flow again.
    SDK_LOG(LogLevel::kConsole, "logCoreNoLoginMethod");
    SdkConfig::shared().setLoginState(LoginState::LoggedOut);
    AlertView::showAlert(str(texts()->txtLoginFailedTitle), str(texts()->txtNoLoginMethod));
    return;
  }
  PageRouter::openPage(kind, core_.shared_from_this());
}

void LoginController::handleLoginSuccess(const Dict& answer) {
  PageRouter::closeAllPages();
  auto finish = weakTarget(weak_from_this(), &LoginController::finishLogin);
  StartupNoticeRunner::runNotices(StartupNotice::listFrom(answer[k(strings()->keyNoticeList)]), 0,
                                  [finish, answer] { finish(answer); });
}

void LoginController::finishLogin(const Dict& answer) {
  SDK_LOG(LogLevel::kConsole, "logCoreLoggedIn");
  SdkConfig::shared().setLoginState(LoginState::LoggedIn);
  const auto& noticeUrl = answer[k(strings()->keyLoginNoticeUrl)];
  if (!platform::isBlank(noticeUrl)) core_.openNoticePage(noticeUrl);
  core_.payments().attach();
  Toast::showCentre(str(texts()->txtLoginSuccess));
  if (floatingBallEnabled()) {
    FloatingBall::show();
    FloatingBall::shared()->setTapHandler(FloatingBall::userCenterTapHandler(core_.weak_from_this()));
  }
  callDelegate(core_.delegate(), &SdkDelegate::onLoginSuccess, currentAccountDictionary());
}

void LoginController::logout() {
  SDK_LOG(LogLevel::kConsole, "logCoreLogout");
  auto window = Presenter::shared().mainWindow();
  if (window) LoadingView::showIn(window);
  PartnerChannel::logout();
  PushManager::shared()->disconnect();
  AccountStore::clearCurrent();
  SdkConfig::shared().setLoginState(LoginState::LoggedOut);
  if (floatingBallEnabled()) FloatingBall::hide();
  std::weak_ptr<platform::ui::Window> weakWindow = window;
  auto hide = [weakWindow] {
    if (auto w = weakWindow.lock()) LoadingView::hideIn(w);
  };
  Presenter::shared().closeAllWindowsThen([weak = weak_from_this(), hide] {
    auto self = weak.lock();
    auto d = self ? self->core_.delegate() : nullptr;
    if (!d || !d->onLogout) {
      // Nobody is told, but the indicator must not stay over the game.
      hide();
      return;
    }
    std::weak_ptr<SdkDelegate> weakDelegate = d;
    platform::MainLoop::shared().postAfter(SdkCore::kLogoutCallbackDelay, [weakDelegate, hide] {
      callDelegate(weakDelegate, &SdkDelegate::onLogout);
      hide();
    });
  });
}

// ---- partner ----

bool LoginController::tryPartnerLogin() {
  if (!PartnerChannel::enabled()) return false;
  auto methods = SdkConfig::shared().featureConfig()->loginMethods();
  if (methods.size() != 1 || !methods.front() ||
      str(methods.front()->methodId) != str(strings()->partnerLoginType))
    return false;
  partnerLogin();
  return true;
}

void LoginController::partnerLogin() {
  core_.closeSdkWindow();
  if (!PartnerChannel::available()) {
    // No partner adapter in this build: nothing can sign in, and the next login may try again.
    SdkConfig::shared().setLoginState(LoginState::LoggedOut);
    return;
  }
  PartnerChannel::login(weakTarget(weak_from_this(), &LoginController::partnerSignedIn));
}

void LoginController::partnerSignedIn(const Text& first, const Text& second) {
  LoadingView::showGlobal();
  core_.server()->partnerLogin(first, second, weakTarget(weak_from_this(), &LoginController::loginAnswered),
                               weakTarget(weak_from_this(), &LoginController::loginFailed));
}

// ---- linking a platform account ----

void LoginController::bind(SocialPlatform platform, BindCompletion completion) {
  auto done = [completion](const std::optional<Dict>& account, const Text& error) {
    if (completion) completion(account, error);
  };
  bool loggedIn = SdkConfig::shared().loginState() == LoginState::LoggedIn;
  bool bound = platform == SocialPlatform::Facebook ? core_.isFacebookBound() : core_.isVkBound();
  if (!loggedIn || bound) {
    done(std::nullopt, loggedIn ? texts()->txtAlreadyBound : texts()->txtLoginFailedTitle);
    return;
  }
  auto link = weakTarget(weak_from_this(), &LoginController::linkSignedIn);
  signInWith(platform, [link, platform, done](const SocialSignIn& result) {
    if (result.cancelled) return done(std::nullopt, texts()->txtCancelled);
    if (!result.error.empty()) return done(std::nullopt, Text(result.error));
    link(platform, result, done);
  });
}

void LoginController::linkSignedIn(SocialPlatform platform, const SocialSignIn& result,
                                   const BindCompletion& done) {
  auto ok = [done](const Dict&) { done(AccountStore::currentUserDictionary(), std::nullopt); };
  auto fail = [done](const Error& e) { done(std::nullopt, Text(errorMessage(e))); };
  if (platform == SocialPlatform::Facebook)
    core_.server()->bindFacebook(result.userId, result.token, result.authToken, result.nonce, ok, fail);
  else
    core_.server()->bindVk(result.userId, result.token, ok, fail);
}

}  // namespace sdk
