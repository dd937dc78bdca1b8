/*
 * Routes the SDK's life-cycle events to the plug-ins of the outside services. install subscribes
 * to the init and login states: init done starts the configured services, and a login sends the
 * login or registration event. Checkout, purchase and custom events come in as direct calls, and
 * launches and opened URLs are put into one shape before being passed on. Which plug-in is called
 * depends on the feature switches and on which keys are filled in, both read from SdkConfig at
 * each event. The host, which supplies the application object, and the subscriptions live in
 * process-wide slots.
 */
#include "sdk/integrations/integration_manager.h"

#include <mutex>

#include "platform/foundation/main_loop.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/config/sdk_notifications.h"
#include "sdk/integrations/plugins.h"
#include "sdk/net/device_info.h"
#include "sdk/net/sdk_api.h"

namespace sdk {

namespace {

using platform::Dict;
using platform::List;

// The platform's option keys for the application that handed a URL over.
constexpr const char* kLaunchSourceApplicationKey = "UIApplicationLaunchOptionsSourceApplicationKey";
// URL contexts name their source under this key; handleLaunch copies the value to the launch key
// above, while handleOpenUrl keeps this one.
constexpr const char* kOpenUrlSourceApplicationKey = "UIApplicationOpenURLOptionsSourceApplicationKey";

// A missing text counts as blank, so one test covers both a key that is not configured and one
// left empty.
bool blank(const Text& t) {
  return !t || platform::isBlank(std::string_view(*t));
}
// A missing text becomes an absent Value, not an empty text, so a plug-in can tell the two apart.
Value val(const Text& t) {
  return t ? Value(*t) : Value();
}

struct Subscriptions {
  std::mutex mutex;
  // Each token holds one subscription; resetForTesting ends both by resetting them.
  platform::NotificationCenter::ObserverToken init, login;
};
Subscriptions& subscriptions() {
  // Never destroyed, so the tokens are not released during static destruction, when the
  // notification centre might be gone already.
  static auto* s = new Subscriptions();
  return *s;
}

std::shared_ptr<FeatureConfig> features() {
  return SdkConfig::shared().featureConfig();
}
std::shared_ptr<IntegrationKeys> keys() {
  return SdkConfig::shared().integrationKeys();
}

std::shared_ptr<IntegrationHost>& hostSlot() {
  static auto* host = new std::shared_ptr<IntegrationHost>();
  return *host;
}

Value application() {
  auto host = IntegrationManager::host();
  // Without a host the plug-ins still get their call, with an absent application.
  return host ? host->application() : Value();
}

// The device information's attribution and analytics ids, as the plug-ins answer them.
class PluginIdSource : public DeviceIdSource {
 public:
  std::string attributionId() override { return AppsFlyerPlugin::appsFlyerUid(); }
  std::string analyticsInstanceId() override { return FirebasePlugin::appInstanceId(); }
};

// The user id of the current account, or nothing without one (then no event goes out).
std::optional<Value> currentUserId() {
  auto account = AccountStore::current();
  if (!account) return std::nullopt;
  // An account without a user id still gives a filled optional, holding an absent Value. Callers
  // test the optional, so the event goes out in that case.
  return val(account->userId);
}

// The first entry of a list of URL contexts (each {"url", "options"} or a URL text).
const Value& firstContext(const Value& contexts) {
  const List* list = contexts.list();
  // The reference points into the caller's list and is good only as long as contexts is. Anything
  // but a non-empty list gives the absent value.
  return list && !list->empty() ? list->front() : Value::absent();
}

}  // namespace

void IntegrationManager::setHost(std::shared_ptr<IntegrationHost> host) {
  hostSlot() = std::move(host);
}

std::shared_ptr<IntegrationHost> IntegrationManager::host() {
  return hostSlot();
}

void IntegrationManager::install() {
  registerObservers();
  DeviceInfo::setIdSource(std::make_shared<PluginIdSource>());
}

void IntegrationManager::registerObservers() {
  auto& s = subscriptions();
  std::lock_guard lock(s.mutex);
  auto& centre = platform::NotificationCenter::shared();
  // The tokens are overwritten, so a second call replaces the subscriptions instead of adding to
  // them and doubling each event.
  s.init =
      centre.addObserver(SdkNotifications::initStateChangedName(), &IntegrationManager::onInitStateChanged);
  s.login =
      centre.addObserver(SdkNotifications::loginStateChangedName(), &IntegrationManager::onLoginStateChanged);
}

void IntegrationManager::resetForTesting() {
  hostSlot().reset();
  DeviceInfo::setIdSource(nullptr);
  PluginLookup::resetForTesting();
  // Runs the adapters' own reset functions, which is done before the subscription lock is taken
  // below.
  AdapterRegistry::resetForTesting();
  auto& s = subscriptions();
  std::lock_guard lock(s.mutex);
  s.init.reset();
  s.login.reset();
}

void IntegrationManager::onInitStateChanged(const platform::Notification& notification) {
  // A payload without an integer reads as -1 and is not taken for a state change.
  if (notification.payload.intOr(-1) != static_cast<int>(InitState::Done)) return;
  startServices();
}

void IntegrationManager::startServices() {
  // Both objects are held for the whole method, so the checks and the values passed on come from
  // the same configuration objects.
  auto f = features();
  auto k = keys();
  // The switch and both keys are required. The start event is not checked and may arrive absent.
  if (f->appsFlyerEnabled && !blank(k->appsFlyerDevKey) && !blank(k->appsFlyerAppId))
    AppsFlyerPlugin::startAppsFlyer(val(k->appsFlyerDevKey), val(k->appsFlyerAppId),
                                    val(k->appsFlyerStartEvent));
  // Only logs an event here; the launch hook called from handleLaunch comes earlier and does not
  // depend on init.
  if (f->firebaseEnabled && !blank(k->firebaseStartEvent))
    FirebasePlugin::logStartEvent(val(k->firebaseStartEvent));
  // No feature switch: a filled client id alone decides, and the secret may be absent.
  if (!blank(k->vkClientId)) VkPlugin::setupVk(val(k->vkClientId), val(k->vkClientSecret));
  if (f->extraAnalyticsEnabled && !blank(k->extraAppToken)) {
    ExtraAnalyticsPlugin::startExtraAnalytics(val(k->extraAppToken), val(k->extraStartValue),
                                              [](const Value& v) {
                                                // The report needs a dictionary. One that arrives is
                                                // sent as it is, a plain value such as 42 becomes
                                                // {"value": 42}, and no value gives an empty
                                                // dictionary, which is still reported.
                                                Dict data;
                                                if (const Dict* d = v.dict())
                                                  data = *d;
                                                else if (!v.isNone())
                                                  data.set("value", v);
                                                SdkApi::make()->reportAttribution(data);
                                              });
  }
  // Also without a switch; both the key and the ad unit must be present. The empty list means no
  // test devices.
  if (!blank(k->adSdkKey) && !blank(k->adUnitId))
    AdsPlugin::startAds(val(k->adSdkKey), val(k->adUnitId), Value(List()));
  if (SdkConfig::shared().partnerChannelEnabled()) {
    PartnerPlugin::initPartner([] {
      // The host is looked up when the partner answers, not captured now, so one set or replaced
      // in between gets the call.
      if (auto host = IntegrationManager::host()) host->partnerInitDone();
    });
    PartnerPlugin::setPartnerCode(val(k->partnerCode));
  }
  // Started in every configuration, after the services above.
  LaunchPlugin::startLaunchPlugin();
}

void IntegrationManager::onLoginStateChanged(const platform::Notification& notification) {
  if (notification.payload.intOr(-1) != static_cast<int>(LoginState::LoggedIn)) return;
  // Sent for every kind of login; the conversion phone below is for phone accounts only.
  logAccountEvent();
  auto account = AccountStore::current();
  if (account && account->loginType == AccountInfo::kPhone && features()->firebaseEnabled)
    FirebasePlugin::setConversionPhone(val(account->phone));
}

void IntegrationManager::logAccountEvent() {
  auto account = AccountStore::current();
  if (!account) return;
  Value userId = val(account->userId);
  bool isNew = account->isNewAccount;
  auto f = features();
  auto k = keys();
  // Registration replaces login: a new account sends one event to each service, never both.
  // Facebook's calls take no user id.
  if (f->facebookEnabled) isNew ? FacebookPlugin::logRegistration() : FacebookPlugin::logLogin();
  if (f->appsFlyerEnabled)
    isNew ? AppsFlyerPlugin::logRegistration(userId) : AppsFlyerPlugin::logLogin(userId);
  if (f->firebaseEnabled) isNew ? FirebasePlugin::logRegistration(userId) : FirebasePlugin::logLogin(userId);
  if (f->extraAnalyticsEnabled) {
    // The token is chosen first and then checked, so a new account with only the login token
    // configured sends nothing instead of falling back to the login event.
    const Text& token = isNew ? k->extraRegisterToken : k->extraLoginToken;
    if (!blank(token))
      isNew ? ExtraAnalyticsPlugin::logRegistration(val(token), userId)
            : ExtraAnalyticsPlugin::logLogin(val(token), userId);
  }
}

void IntegrationManager::logCheckout() {
  auto userId = currentUserId();
  // No account, no checkout event for any service, even for those whose switch and event name are
  // set.
  if (!userId) return;
  auto f = features();
  auto k = keys();
  if (f->facebookEnabled && !blank(k->facebookCheckoutEvent))
    FacebookPlugin::logCheckoutEvent(val(k->facebookCheckoutEvent), *userId);
  if (f->appsFlyerEnabled && !blank(k->appsFlyerCheckoutEvent))
    AppsFlyerPlugin::logCheckoutEvent(val(k->appsFlyerCheckoutEvent), *userId);
  if (f->firebaseEnabled && !blank(k->firebaseCheckoutEvent))
    FirebasePlugin::logCheckoutEvent(val(k->firebaseCheckoutEvent), *userId);
  if (f->extraAnalyticsEnabled && !blank(k->extraCheckoutToken))
    ExtraAnalyticsPlugin::logCheckoutEvent(val(k->extraCheckoutToken), *userId);
}

void IntegrationManager::logPurchase(const Value& orderId, const Value& currency, double price) {
  auto userId = currentUserId();
  // An account is required for all four services, although only the extra analytics call below
  // passes its user id on.
  if (!userId) return;
  auto f = features();
  auto k = keys();
  // This key works as a switch: its text is not passed on, only whether it is blank matters.
  if (f->facebookEnabled && !blank(k->facebookPurchaseSwitch))
    FacebookPlugin::logPurchaseEvent(orderId, currency, price);
  if (f->appsFlyerEnabled && !blank(k->appsFlyerPurchaseEvent))
    AppsFlyerPlugin::logPurchaseEvent(val(k->appsFlyerPurchaseEvent), orderId, currency, price);
  if (f->firebaseEnabled && !blank(k->firebasePurchaseEvent))
    FirebasePlugin::logPurchaseEvent(val(k->firebasePurchaseEvent), orderId, currency, price);
  if (f->extraAnalyticsEnabled && !blank(k->extraPurchaseToken))
    ExtraAnalyticsPlugin::logPurchaseEvent(val(k->extraPurchaseToken), orderId, currency, *userId, price);
}

namespace {
// Custom events: nothing without a current account or with a blank name.
std::optional<Value> customEventUser(const std::string& name, bool enabled) {
  // The service's switch is folded in here, so callers have one result to test: a disabled
  // service, a blank name such as "  " and a missing account all give nullopt.
  if (!enabled || platform::isBlank(std::string_view(name))) return std::nullopt;
  return currentUserId();
}
}  // namespace

void IntegrationManager::logFacebookEvent(const std::string& name, const Dict& parameters) {
  // The user id goes before the parameters here; the three calls below take it after them.
  if (auto userId = customEventUser(name, features()->facebookEnabled))
    FacebookPlugin::logCustomEvent(Value(name), *userId, Value(parameters));
}
void IntegrationManager::logAppsFlyerEvent(const std::string& name, const Dict& parameters) {
  if (auto userId = customEventUser(name, features()->appsFlyerEnabled))
    AppsFlyerPlugin::logCustomEvent(Value(name), Value(parameters), *userId);
}
void IntegrationManager::logFirebaseEvent(const std::string& name, const Dict& parameters) {
  if (auto userId = customEventUser(name, features()->firebaseEnabled))
    FirebasePlugin::logCustomEvent(Value(name), Value(parameters), *userId);
}
void IntegrationManager::logExtraEvent(const std::string& name, const Dict& parameters) {
  if (auto userId = customEventUser(name, features()->extraAnalyticsEnabled))
    ExtraAnalyticsPlugin::logCustomEvent(Value(name), Value(parameters), *userId);
}

void IntegrationManager::handleLaunch(const Value& launchOptions, const Value& connectionOptions) {
  Dict options;
  // A launch dictionary wins, even an empty one, and the connection options are then not looked
  // at.
  if (const Dict* d = launchOptions.dict()) {
    options = *d;
  } else if (!connectionOptions.isNone()) {
    // The scene's connection options: a dictionary with the source application, or the list of
    // URL contexts (each a URL text or {"url", "options"}), the first of which names it.
    const Value* source = &Value::absent();
    if (connectionOptions.dict()) {
      source = &connectionOptions["sourceApplication"];
      // Falls back only when the short name is absent; an explicit null there is kept as the
      // answer.
      if (source->isAbsent()) source = &connectionOptions[kLaunchSourceApplicationKey];
    } else {
      source = &firstContext(connectionOptions)["options"][kOpenUrlSourceApplicationKey];
    }
    // The key is set even when no source was found, with a null marker, so the plug-ins can tell a
    // launch with connection options from one with no options at all.
    options.set(kLaunchSourceApplicationKey, source->isAbsent() ? Value::null() : *source);
  }
  Value app = application();
  FacebookPlugin::didFinishLaunching(app, Value(options));
  FirebasePlugin::didFinishLaunching(app, Value(options));
}

bool IntegrationManager::handleOpenUrl(const Value& url, const Value& options, const Value& contexts) {
  const Value& first = firstContext(contexts);
  Dict passed;
  // The options given directly win over those of the first context. With neither, the plug-ins get
  // an empty dictionary.
  if (const Dict* d = options.dict()) {
    passed = *d;
  } else if (!first.isNone()) {
    const Value& source = first["options"][kOpenUrlSourceApplicationKey];
    passed.set(kOpenUrlSourceApplicationKey, source.isAbsent() ? Value::null() : source);
  }
  Value target = url;
  // Without a url the first context supplies it: the context itself when it is a text, otherwise
  // its "url" entry.
  if (target.isNone()) target = first.text() ? first : first["url"];
  Value app = application();
  // Both plug-ins see each URL; the first one's answer does not keep it from the second.
  FacebookPlugin::openUrl(app, target, Value(passed));
  VkPlugin::openUrl(app, target, Value(passed));
  // Whatever the plug-ins answer: the URL counts as handled.
  return true;
}

}  // namespace sdk
