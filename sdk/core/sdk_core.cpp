/*
 * Gives the SDK one process-wide object that takes calls from the game, the pages and the server
 * layer, and passes start-up, login and payment on to three helpers built around a reference to
 * it. The instance is made on first use by shared(); loadHook installs the parts, sets the API
 * host, registers the init observer and then starts up, in that order. Links take two routes:
 * handleOpenUrl, for URLs from outside, works out the action they reach and may ask the player
 * first, while openLink runs an own-scheme link directly. Role reports, server texts and page
 * openings are handled here.
 */
#include "sdk/core/sdk_core.h"

#include <cctype>
#include <mutex>
#include <optional>

#include "platform/foundation/delegate_call.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/url.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/application_main.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/core/core_support.h"
#include "sdk/core/login_controller.h"
#include "sdk/core/partner_channel.h"
#include "sdk/core/parts.h"
#include "sdk/core/payment_coordinator.h"
#include "sdk/core/social_sign_in.h"
#include "sdk/core/startup_sequence.h"
#include "sdk/integrations/integration_manager.h"
#include "sdk/integrations/plugins.h"
#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/net/api_host.h"
#include "sdk/net/string_util.h"
#include "sdk/pages/account/account_page_links.h"
#include "sdk/pages/service/service_page_links.h"
#include "sdk/pages/web/script_actions.h"
#include "sdk/pages/web/web_page.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/alert_view.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace core_support;
using platform::callDelegate;
using platform::Dict;
using platform::Error;
using platform::List;
using platform::weakTarget;

namespace {

// The alert that asks before an outside own-scheme URL runs: its confirm button.
constexpr int kConfirmButton = 0;

// Built on first use, as is the mutex below, so a call made at program load does not depend on the
// order in which static objects of other sources are constructed. Access it only with coreMutex
// held.
std::shared_ptr<SdkCore>& coreSlot() {
  static std::shared_ptr<SdkCore> core;
  return core;
}
std::mutex& coreMutex() {
  static std::mutex m;
  return m;
}

// Links inside links of an outside URL followed before the URL is refused: a game's own links
// nest once at most, and each level is decoded again.
constexpr int kMaxOutsideLinkNesting = 8;

bool isOwnScheme(const std::string& url) {
  return ScriptActions::isOwnScheme(url);
}

// An absent or empty table entry matches nothing, not even an empty action name, so an action
// missing from the string table is simply switched off here.
bool isAction(const std::string& name, const Text& entry) {
  return entry && !entry->empty() && *entry == name;
}

// The deployment's own web hosts: the theme's webTrustedHosts (as the web pages read them) and
// the host of the user-center address the server configured, which the SDK opens itself.
bool isOwnWebHost(const std::string& host) {
  if (host.empty()) return false;
  std::string wanted = host;
  for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& name : WebPage::trustedHosts())
    if (name == wanted) return true;
  auto features = SdkConfig::shared().featureConfig();
  // Links may be missing from the configuration; then there is no configured host and only the
  // trusted names count.
  auto links = features ? features->serviceLinks : nullptr;
  auto configured = links ? platform::Url::parse(str(links->userCenterUrl)) : std::nullopt;
  return configured && configured->host == wanted;  // Url::parse lower-cases the host
}

// The address of the web page an outside action opens with the player's token (the user center
// at an address of the URL's, a notice page), when it is not on one of the deployment's hosts.
std::optional<std::string> foreignPageHost(const ReachedAction& reached) {
  auto t = strings();
  std::optional<std::string> address;
  if (isAction(reached.name, t->actOpenUserCenter)) {
    address = ScriptActions::userCenterAddressIn(reached.url);
  } else if (isAction(reached.name, t->actOpenNotice)) {
    platform::Dict query = UrlUtil::queryParams(reached.url);
    // A notice action whose kind is not the expected value leaves the address unset, so it raises
    // no question about a foreign site.
    if (query[str(t->keyQueryNoticeKind)].textOr() == str(t->noticeKindValue))
      address = query[str(StyleFactory::uiTheme()->noticeUrlKey)].textOr();
  }
  // Actions other than the two above carry no page address to check.
  if (!address) return std::nullopt;
  auto parsed = platform::Url::parse(*address);
  std::string host = parsed ? parsed->host : std::string();
  if (isOwnWebHost(host)) return std::nullopt;
  // An address that does not parse, or has no host, counts as foreign too; with no host to name,
  // the question shows the address as it stands.
  return host.empty() ? *address : host;
}

// The question an outside URL asks before its action runs, naming what will happen; empty when
// the action runs at once. The sender of an outside URL is not known: what cannot be undone
// waits for the player, and so does any action hidden inside a link, since a game's own
// outside links name their action directly.
std::string outsideQuestion(const ReachedAction& reached) {
  auto t = strings();
  auto words = texts();
  const std::string& name = reached.name;
  // These two stand before the nesting check on purpose of order: they ask even when the outside
  // URL names the action directly. Moving them below that check would let a direct URL run them at
  // once.
  if (isAction(name, t->actDeleteAccount)) return str(words->txtAskDeleteAccount);
  if (isAction(name, t->actResetPurchases)) return str(words->txtAskResetPurchases);
  // A page of another site would get the token (its header, and the bridge's actSendToken).
  if (auto host = foreignPageHost(reached)) {
    std::vector<Value> args = {Value(*host)};
    return formatWithValues(str(words->txtAskOpenSite), args);
  }
  // A log-out named directly by the URL has nesting 0 and runs at once; the same log-out one link
  // deep has nesting 1 and asks txtAskLogout.
  if (reached.nesting == 0) return {};
  if (isAction(name, t->actLogout) || isAction(name, t->actConfirmLogout)) return str(words->txtAskLogout);
  if (isAction(name, t->actOpenUserCenter) || isAction(name, t->userCenterHandlerName) ||
      isAction(name, t->actOpenPasswordPage) || isAction(name, t->actOpenCodePage) ||
      isAction(name, t->actOpenNotice))
    return str(words->txtAskOpenPage);
  if (isAction(name, t->payHandlerName)) return str(words->txtAskPayment);
  if (isAction(name, t->actShareFacebook) || isAction(name, t->actOpenFacebookPage) ||
      isAction(name, t->actBindFacebook) || isAction(name, t->actFriendFinder))
    return str(words->txtAskFacebook);
  // An action added to the string table without a case above still asks, in general words, when it
  // comes from a nested link.
  return str(words->txtAskOtherAction);
}

// No launch options (or URL options) at all is told apart from empty ones, as the platform
// hands them over.
Value orAbsent(const Dict& d) {
  return d.empty() ? Value() : Value(d);
}

}  // namespace

// The helpers receive a reference to a core that is still being built, and shared() holds the
// mutex while this runs. Nothing called from here may therefore go back through shared(): the
// mutex is not recursive and the thread would lock itself out.
SdkCore::SdkCore()
    : server_(CoreServer::sdkApiServer()),
      startup_(std::make_shared<StartupSequence>(*this)),
      login_(std::make_shared<LoginController>(*this)),
      payment_(std::make_shared<PaymentCoordinator>(*this)) {
  // Exit is a replaceable function. By default it ends through the platform's application loop
  // when that runs, and through std::exit otherwise, as in a program without the loop.
  exit_ = [](int status) {
    if (platform::ui::ApplicationMain::isRunning())
      platform::ui::ApplicationMain::terminate(status);
    else
      std::exit(status);
  };
}

SdkCore::~SdkCore() = default;

std::shared_ptr<SdkCore> SdkCore::shared() {
  std::lock_guard lock(coreMutex());
  // The check and the creation share one lock, so two threads calling at the same time get the
  // same core. The caller's shared_ptr keeps its core alive even if the slot is cleared meanwhile.
  auto& core = coreSlot();
  if (!core) core.reset(new SdkCore());
  return core;
}

void SdkCore::resetForTesting() {
  {
    // The inner scope frees the mutex before the hosts below are cleared. If the slot held the
    // last reference, the core is destroyed inside it, so destructors of the core and its helpers
    // must not call shared().
    std::lock_guard lock(coreMutex());
    coreSlot().reset();
  }
  // What installParts and loadHook registered below the core goes with it.
  ServicePageLinks::setShared(nullptr);
  AccountPageLinks::setShared(nullptr);
  ScriptActions::resetForTesting();
  IntegrationManager::setHost(nullptr);
  ApiHost::setShared(nullptr);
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
  // The observer is in place before start-up begins, so nothing that start-up sets off can come
  // ahead of it.
  core->registerInitObserver();
  core->startUp();
}

void SdkCore::registerInitObserver() {
  startup_->registerInitObserver();
}
void SdkCore::startUp() {
  startup_->startUp();
}
void SdkCore::preloadTables() {
  StartupSequence::preloadTables();
}
void SdkCore::initialize() {
  startup_->initialize();
}
void SdkCore::handleInitFailure(const Error& error) {
  startup_->handleInitFailure(error);
}
double SdkCore::nextInitRetryDelay() const {
  return startup_->nextInitRetryDelay();
}
void SdkCore::startPushWhenLoggedIn() {
  startup_->startPushWhenLoggedIn();
}

// ---- login ----

void SdkCore::login() {
  login_->login();
}
void SdkCore::startLoginFlow() {
  login_->startLoginFlow();
}
void SdkCore::handleLoginSuccess(const Dict& answer) {
  login_->handleLoginSuccess(answer);
}
void SdkCore::logout() {
  login_->logout();
}

// ---- pay ----

void SdkCore::pay(const PayRequest& request, bool webInitiated) {
  payment_->pay(request, webInitiated);
}
void SdkCore::onPaySucceeded(bool webInitiated, const PayRequest& request) {
  payment_->onPaySucceeded(webInitiated, request);
}
// An empty message becomes a blank text, which the payment coordinator reports to the game without
// showing an alert.
void SdkCore::onPayFailed(bool webInitiated, const std::string& message) {
  payment_->onPayFailed(webInitiated, Text(message));
}
void SdkCore::onPayCancelled(bool webInitiated) {
  payment_->onPayCancelled(webInitiated);
}
void SdkCore::resetPurchasesAndLogout() {
  payment_->resetStorePurchases();
  logout();
}

// ---- role ----

void SdkCore::reportRole(const RoleInfo& role) {
  SDK_LOG(LogLevel::kConsole, "logCoreReportRole");
  // Without a login nothing is sent, and the game hears false at once.
  if (SdkConfig::shared().loginState() != LoginState::LoggedIn) {
    callDelegate(delegate(), &SdkDelegate::onRoleReported, false);
    return;
  }
  // All five fields must be filled in; the first blank one ends the call with an alert, before any
  // request goes out.
  for (const Text* field : {&role.zoneName, &role.zoneId, &role.roleId, &role.roleName, &role.roleLevel}) {
    if (blank(*field)) {
      AlertView::showAlert(str(texts()->txtAlertTitle), str(texts()->txtRoleInfoIncomplete));
      return;
    }
  }
  // Both handlers hold the core weakly, so an answer that arrives after the core was dropped calls
  // nothing. The role is copied into the success handler because the caller's reference may be
  // gone by then.
  auto reported = weakTarget(weak_from_this(), &SdkCore::roleReported);
  auto refused = weakTarget(weak_from_this(), [](SdkCore& self) {
    callDelegate(self.delegate(), &SdkDelegate::onRoleReported, false);
  });
  server_->reportRole(
      mapping::toDictionary(role),
      [reported, role](const Dict&) {
        SDK_LOG(LogLevel::kConsole, "logCoreRoleReported");
        reported(role);
      },
      [refused](const Error&) {
        SDK_LOG(LogLevel::kConsole, "logCoreRoleReportFailed");
        refused();
      });
}

// Runs only after the server accepted the role, so the partner does not hear of one the server
// refused. The partner call checks for itself whether the channel is on.
void SdkCore::roleReported(const RoleInfo& role) {
  partnerReportRole(role);
  callDelegate(delegate(), &SdkDelegate::onRoleReported, true);
}

// ---- launch and URLs ----

void SdkCore::handleLaunch(const Dict& launchOptions, const Value& connectionOptions) {
  auto& config = SdkConfig::shared();
  // The connection options are read second and overwrite this: when both carry a URL, the first
  // one in the contexts is kept as the launch URL.
  if (auto url = launchOptions[platform::ui::kLaunchOptionsUrlKey].text()) config.setLaunchUrl(*url);
  if (auto contexts = connectionOptions.list(); contexts && !contexts->empty())
    if (auto url = contexts->front().text()) config.setLaunchUrl(*url);
  SDK_LOG(LogLevel::kDetail, "logCoreLaunch", Value(str(config.launchUrl())));
  IntegrationManager::handleLaunch(orAbsent(launchOptions), connectionOptions);
}

bool SdkCore::handleOpenUrl(const std::string& url, const Dict& options, const Value& contexts) {
  // The log shows the first context's URL when there is one; the decisions below use only the url
  // argument.
  std::string logged = url;
  if (auto list = contexts.list(); list && !list->empty())
    if (auto first = list->front().text()) logged = *first;
  SDK_LOG(LogLevel::kDetail, "logCoreOpenUrl", Value(logged));
  // For a URL of another scheme the integrations decide whether it was handled. An own-scheme URL
  // returns true on every path below, including when it is refused or waits for the player, so it
  // is not offered to the integrations.
  if (!isOwnScheme(url))
    return IntegrationManager::handleOpenUrl(url.empty() ? Value() : Value(url), orAbsent(options), contexts);
  auto reached = ScriptActions::actionReachedBy(url, kMaxOutsideLinkNesting);
  // No result means the chain of links could not be followed within the limit; the URL is dropped
  // and nothing runs.
  if (!reached) return true;
  // A chain that ends in no own action opens its last link outside the app, as openLink does.
  if (reached->name.empty()) {
    // Here the outer URL is dispatched under its own host, because the chain gave no action name
    // to use.
    dispatchOwnAction(ScriptActions::hostOf(url), url);
    return true;
  }
  std::string question = outsideQuestion(*reached);
  if (question.empty()) {
    dispatchOwnAction(reached->name, reached->url);
    return true;
  }
  // What runs after the confirmation is the action the player was asked about, not the outer
  // URL again: the question and the action cannot part.
  auto run = weakTarget(this, [name = reached->name, target = reached->url](SdkCore& core) {
    core.dispatchOwnAction(name, target);
  });
  AlertView::showAlert(str(texts()->txtAlertTitle), question,
                       {str(texts()->txtConfirm), str(texts()->txtCancelled)}, [run](int button) mutable {
                         // Any button but the confirm one leaves the action undone.
                         if (button == kConfirmButton) run();
                       });
  return true;
}

void SdkCore::dispatchAction(const platform::web::WebViewPtr& webView, const std::string& name,
                             const Value& argument) {
  ScriptActions::dispatchAction(webView, name, argument);
}

// The null web view tells the dispatcher that no page asked for the action.
void SdkCore::dispatchOwnAction(const std::string& action, const std::string& url) {
  ScriptActions::dispatchAction(nullptr, action, Value(url));
}

void SdkCore::openLink(const std::string& text) {
  if (platform::isBlank(std::string_view(text))) return;
  std::string url = platform::urlDecode(text);
  if (isOwnScheme(url)) {
    dispatchOwnAction(ScriptActions::hostOf(url), url);
    return;
  }
  // The URL is posted to the main loop and captured by copy, so it does not depend on the caller's
  // string.
  platform::MainLoop::shared().post([url] { platform::ui::Application::shared().openURL(url); });
}

void SdkCore::openUserCenterWithParam(const std::string& text) {
  if (SdkConfig::shared().loginState() != LoginState::LoggedIn) return;
  auto links = SdkConfig::shared().featureConfig()->serviceLinks;
  // Without configured links the base is empty and the page gets the formatted parameter part
  // alone. The feature configuration itself is never null, so only its links need a check.
  std::string base = links ? str(links->userCenterUrl) : std::string();
  std::vector<Value> args = {Value(text)};
  openWebPage(base + formatWithValues(str(strings()->fmtUserCenterParam), args));
}

// ---- the plug-in services ----

bool SdkCore::isFacebookBound() const {
  // With no current account this reads as not bound; the same holds for VK below.
  auto a = AccountStore::current();
  return a && a->facebookBound;
}
bool SdkCore::isVkBound() const {
  auto a = AccountStore::current();
  return a && a->vkBound;
}

void SdkCore::shareLinkToFacebook(const std::string& link) {
  FacebookPlugin::shareLink(Value(link), presentingPage());
}
void SdkCore::sharePhotoToFacebook(const std::string& imageUrl) {
  FacebookPlugin::sharePhotoFromUrl(Value(imageUrl), presentingPage());
}
void SdkCore::openFacebookPage() {
  // Missing ids give the plug-in an empty text, not a none Value; openVkCommunity does the same.
  auto ids = SdkConfig::shared().featureConfig()->socialIds;
  FacebookPlugin::openFacebookProfile(Value(ids ? str(ids->facebookPageId) : std::string()));
}
void SdkCore::openVkCommunity() {
  auto ids = SdkConfig::shared().featureConfig()->socialIds;
  VkPlugin::openVkClub(Value(ids ? str(ids->vkCommunityId) : std::string()));
}
void SdkCore::openFacebookFriendFinder() {
  // The flag is ignored and success shows nothing. An error is shown by its message, or by its
  // description when the message is empty.
  FacebookPlugin::openFriendFinder([](bool, const Value& error) {
    if (const Error* e = error.error())
      AlertView::showAlert(str(texts()->txtAlertTitle), e->message.empty() ? e->description() : e->message);
  });
}

void SdkCore::bindFacebook(BindCompletion completion) {
  login_->bind(SocialPlatform::Facebook, std::move(completion));
}
void SdkCore::bindVk(BindCompletion completion) {
  login_->bind(SocialPlatform::Vk, std::move(completion));
}

void SdkCore::logFacebookEvent(const std::string& name, const Dict& params) {
  IntegrationManager::logFacebookEvent(name, params);
}
void SdkCore::logAppsFlyerEvent(const std::string& name, const Dict& params) {
  IntegrationManager::logAppsFlyerEvent(name, params);
}
void SdkCore::logFirebaseEvent(const std::string& name, const Dict& params) {
  IntegrationManager::logFirebaseEvent(name, params);
}
void SdkCore::logExtraEvent(const std::string& name, const Dict& params) {
  IntegrationManager::logExtraEvent(name, params);
}

void SdkCore::showRewardedAd(const Text& tag, std::function<void(bool)> completion) {
  auto t = strings();
  auto account = AccountStore::current();
  Dict d;
  // The plug-in takes one JSON text made of the user id and the tag. Without a current account the
  // id goes out as an empty string, so the key is still present.
  d.set(k(t->keyAdUserId), Value(account ? str(account->userId) : std::string()));
  d.set(k(t->keyAdTag), Value(str(tag)));
  Value json = Value(d).toJsonChecked();
  // If the dictionary gives no JSON text, the plug-in gets an empty string and is still called
  // with the completion, which is handed over as it is.
  AdsPlugin::showRewardedAd(Value(json.text() ? *json.text() : std::string()), std::move(completion));
}

// ---- the generic server requests ----

void SdkCore::sendServerEvent(const Text& type, const Text& content) {
  server_->sendEvent(type, content);
}

void SdkCore::requestServerText(const Text& first, const Text& second, const Text& item,
                                TextCompletion completion) {
  // The request takes a list, so the one item is wrapped; an absent item still takes its place in
  // the list, as a none Value.
  List items = {item ? Value(*item) : Value()};
  server_->serverText(
      first, second, items,
      [completion](const Dict& answer) {
        // One item was sent, so only the first result is read. A text is passed as it is, none
        // becomes an empty string, and a number such as 7 becomes its description.
        const auto& v = answer[k(strings()->keyResultList)].at(0);
        if (completion)
          completion(v.text() ? *v.text() : v.isNone() ? std::string() : v.description(), std::nullopt);
      },
      [completion](const Error& e) {
        // A failure gives an empty string with an error text, a success gives nullopt as the
        // error. Callers should test the error, since an empty answer can be a success too.
        if (completion) completion(std::string(), Text(e.message.empty() ? e.description() : e.message));
      });
}

// ---- pages ----

void SdkCore::openBindPhonePage(const Value& first, const Value& second) {
  // The page gets a list of exactly two values. An absent second one becomes an empty text, while
  // the first is passed on unchanged.
  List param = {first, second.isNone() ? Value(std::string()) : second};
  PageRouter::openPage(PageKind::BindPhone, Value(std::move(param)), shared_from_this());
}
// Opens any address in the user-center page kind, so notification links and script actions that
// open a web page land here as well.
void SdkCore::openWebPage(const std::string& url) {
  PageRouter::openPage(PageKind::UserCenter, Value(url), shared_from_this());
}
// The caller's delegate is used here, where the other page calls name the core itself.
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
  return login_->tryPartnerLogin();
}
void SdkCore::partnerLogin() {
  login_->partnerLogin();
}
void SdkCore::partnerLogout() {
  PartnerChannel::logout();
}
bool SdkCore::payViaPartnerIfEligible(const std::string& paymentType, const PayRequest& request) {
  return payment_->payViaPartnerIfEligible(paymentType, request);
}
void SdkCore::partnerPay(const PayRequest& request) {
  payment_->partnerPay(request);
}
void SdkCore::partnerReportRole(const RoleInfo& role) {
  PartnerChannel::reportRole(role);
}

// ---- the server layer's host ----

void SdkCore::Host::logout() {
  SdkCore::shared()->logout();
}
void SdkCore::Host::openCredentialsCard(const Dict& credentials) {
  SdkCore::shared()->openCredentialsCard(Value(credentials));
}

}  // namespace sdk
