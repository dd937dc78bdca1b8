/*
 * Carries calls from the SDK to the adapter classes of the outside services without linking to
 * them. An operation first has its proxy's kLookup resolve the adapter, through a class name in
 * the current string table and the adapter registry, and then sends it a message by name with
 * perform. Answers come back either as a Value, reduced here to text or a bool, or through an
 * AdapterBlock that unpacks the adapter's positional arguments into a typed completion. The
 * proxies keep no adapter between calls; the only state they share is the set of log entries
 * already reported, guarded by a mutex.
 */
#include "sdk/integrations/plugins.h"

#include <mutex>
#include <set>

#include "sdk/log/log.h"
#include "sdk/log/log_format.h"
#include "sdk/log/log_texts.h"

namespace sdk {

namespace {

// Guards the set below. It is held only inside firstLookup and resetForTesting, never while an
// adapter or the log is called, so an adapter that leads back into resolve cannot deadlock on it.
std::mutex gLoggedMutex;
// The set is built on first use and deliberately never deleted, so a lookup made during static
// initialisation or at process exit still finds it alive. Callers must hold gLoggedMutex while
// they use the returned reference.
std::set<std::string, std::less<>>& loggedLookups() {
  static auto* s = new std::set<std::string, std::less<>>();
  return *s;
}

// True the first time it is asked for this entry in the process.
bool firstLookup(std::string_view logEntry) {
  // Test and insert happen under one lock, so when two threads make a proxy's first lookup
  // together, exactly one of them gets true.
  std::lock_guard lock(gLoggedMutex);
  // emplace stores its own string, so the set does not depend on the view's lifetime. For
  // "logAdsAdapter" the first call inserts and gives true; the second finds the entry and gives
  // false.
  return loggedLookups().emplace(logEntry).second;
}

// Reduces an adapter's answer to a string, so an answer that holds no text becomes textOr's
// fallback and callers never handle a Value.
std::string textResult(const Value& v) {
  return v.textOr();
}

}  // namespace

// Finds the class, logs the first lookup, then picks what to call by form. The result is either an
// object or absent, which is why the proxies need only test a.object() before they send a message.
Value PluginLookup::resolve() const {
  // The log's texts are the configuration's string table once the SDK has one (and the bundle's
  // before), so the class names and the log formats are read from the same table.
  auto texts = LogTexts::current();
  // The name is read again on each call, so a proxy follows the string table when
  // LogTexts::current() changes, and an adapter registered after an earlier miss is found by the
  // next call.
  std::shared_ptr<AdapterClass> cls = AdapterRegistry::classNamed(texts->textOr(classEntry));
  // The entry is marked as reported before the adapter is asked for its version, so a lookup of
  // the same proxy from inside that call does not log again. A miss uses up the one report too: an
  // adapter that appears later is not logged.
  if (firstLookup(logEntry)) {
    std::string detail;
    if (cls) {
      // The version is asked of the class even for the SharedInstance form, so logging creates no
      // instance. The proxies' own sdkVersion asks the resolved adapter instead, so a
      // shared-instance adapter is sent this message on both its class and its instance.
      Value version = perform(Value(cls), "sdkVersion");
      // The format always gets one argument: an absent version is passed as empty text.
      Value args[] = {version.isAbsent() ? Value("") : version};
      detail = formatWithValues(texts->textOr("fmtAdapterFound"), args);
    } else {
      detail = texts->textOr("txtAdapterMissing");
    }
    Log::logEntry(LogLevel::kDetail, __FILE__, __PRETTY_FUNCTION__, __LINE__, logEntry, {detail});
  }
  // The miss returns only after the logging step, so that a missing adapter is reported as well.
  if (!cls) return {};
  if (form == Form::SharedInstance) {
    // Asked for on every call: the adapter decides how long its instance lives.
    Value instance = perform(Value(cls), "shared");
    // An adapter that answers "shared" with something other than an object counts as having no
    // adapter, and the operation is skipped.
    return instance.object() ? instance : Value();
  }
  return Value(cls);
}

// Clears the entries of all proxies at once. Adapters and string tables are left as they are.
void PluginLookup::resetForTesting() {
  std::lock_guard lock(gLoggedMutex);
  loggedLookups().clear();
}

// ---- Facebook ----

const PluginLookup FacebookPlugin::kLookup{"adapterFacebookClass", "logFacebookAdapter",
                                           PluginLookup::Form::ClassLevel};

// The pattern of the plain operations below: resolve, and send only if there is an object. The
// message name must match what the adapter answers to, and the arguments are positional, so a
// change of either must be made on both sides.
void FacebookPlugin::didFinishLaunching(const Value& application, const Value& options) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "didFinishLaunching", application, options);
}

// The && keeps perform from running without an adapter, and an answer that is not a bool counts as
// false, meaning the URL was not handled.
bool FacebookPlugin::openUrl(const Value& application, const Value& url, const Value& options) {
  Value a = kLookup.resolve();
  return a.object() && perform(a, "openUrl", application, url, options).boolOr(false);
}

// Without an adapter the completion runs before this method returns; otherwise it runs when the
// adapter calls the block. Callers must therefore be ready for it during the call itself.
void FacebookPlugin::facebookLogin(const Value& page,
                                   std::function<void(const FacebookLoginResult&)> completion) {
  Value a = kLookup.resolve();
  if (!a.object()) {
    // No Facebook in this build: the sign-in ends at once, as if the player cancelled it.
    FacebookLoginResult cancelled;
    cancelled.cancelled = true;
    if (completion) completion(cancelled);
    return;
  }
  // The block holds its own copy of the completion, because the adapter may call it long after
  // this method has returned. Nothing here limits the number of calls: each call of the block runs
  // the completion again.
  Value block = AdapterBlock::make([completion](const AdapterArgs& v) {
    if (!completion) return;
    // Reads one position and gives absent beyond the end, so an adapter may pass fewer than seven
    // values. With three values, positions 0 to 2 fill the user id, name and access token, and
    // position 6 reads as absent, so cancelled is false.
    auto at = [&v](std::size_t i) -> const Value& {
      // Static because the lambda returns a reference: a local Value would be gone by the time the
      // caller read it.
      static const Value kAbsent;
      return i < v.size() ? v[i] : kAbsent;
    };
    FacebookLoginResult r;
    r.userId = at(0).textOr();
    r.name = at(1).textOr();
    r.accessToken = at(2).textOr();
    r.authenticationToken = at(3).textOr();
    r.nonce = at(4).textOr();
    // A null error becomes absent, so the completion has one form of "no error" to test for.
    r.error = at(5).isNull() ? Value() : at(5);
    r.cancelled = at(6).boolOr(false);
    completion(r);
  });
  perform(a, "facebookLogin", page, block);
}

void FacebookPlugin::openFacebookProfile(const Value& pageId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "openFacebookProfile", pageId);
}

// Here the completion runs only from the adapter's block; with no adapter it is dropped without a
// call. An empty argument list reads as failure with an absent error.
void FacebookPlugin::openFriendFinder(std::function<void(bool, const Value&)> completion) {
  Value a = kLookup.resolve();
  if (!a.object()) return;
  perform(a, "openFriendFinder", AdapterBlock::make([completion](const AdapterArgs& v) {
            if (completion) completion(!v.empty() && v[0].boolOr(false), v.size() > 1 ? v[1] : Value());
          }));
}

void FacebookPlugin::logLogin() {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logLogin");
}

void FacebookPlugin::logRegistration() {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logRegistration");
}

void FacebookPlugin::logCheckoutEvent(const Value& eventName, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCheckoutEvent", eventName, userId);
}

void FacebookPlugin::logPurchaseEvent(const Value& orderId, const Value& currency, double price) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logPurchaseEvent", orderId, currency, price);
}

// The user id comes before the parameters here, while the AppsFlyer, Firebase and extra analytics
// versions take the parameters first. All are Values, so the compiler does not catch a swap.
void FacebookPlugin::logCustomEvent(const Value& name, const Value& userId, const Value& parameters) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCustomEvent", name, userId, parameters);
}

void FacebookPlugin::shareLink(const Value& url, const Value& page) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "shareLink", url, page);
}

void FacebookPlugin::sharePhoto(const Value& image, const Value& page) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "sharePhoto", image, page);
}

void FacebookPlugin::sharePhotoFromUrl(const Value& imageUrl, const Value& page) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "sharePhotoFromUrl", imageUrl, page);
}

std::string FacebookPlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

// ---- AppsFlyer ----

const PluginLookup AppsFlyerPlugin::kLookup{"adapterAppsFlyerClass", "logAppsFlyerAdapter",
                                            PluginLookup::Form::ClassLevel};

void AppsFlyerPlugin::startAppsFlyer(const Value& devKey, const Value& appId, const Value& startEvent) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "startAppsFlyer", devKey, appId, startEvent);
}

// Empty text may mean that the build has no adapter or that the adapter has no id to give; the
// caller cannot tell which.
std::string AppsFlyerPlugin::appsFlyerUid() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "appsFlyerUid")) : std::string();
}

void AppsFlyerPlugin::logLogin(const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logLogin", userId);
}

void AppsFlyerPlugin::logRegistration(const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logRegistration", userId);
}

void AppsFlyerPlugin::logCheckoutEvent(const Value& eventName, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCheckoutEvent", eventName, userId);
}

// Unlike Facebook's purchase event, this one and Firebase's take the event name as first argument,
// which shifts the order id and currency by one place.
void AppsFlyerPlugin::logPurchaseEvent(const Value& eventName, const Value& orderId, const Value& currency,
                                       double price) {
  if (Value a = kLookup.resolve(); a.object())
    perform(a, "logPurchaseEvent", eventName, orderId, currency, price);
}

void AppsFlyerPlugin::logCustomEvent(const Value& name, const Value& parameters, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCustomEvent", name, parameters, userId);
}

std::string AppsFlyerPlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

// ---- Firebase ----

const PluginLookup FirebasePlugin::kLookup{"adapterFirebaseClass", "logFirebaseAdapter",
                                           PluginLookup::Form::ClassLevel};

void FirebasePlugin::didFinishLaunching(const Value& application, const Value& options) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "didFinishLaunching", application, options);
}

void FirebasePlugin::logStartEvent(const Value& eventName) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logStartEvent", eventName);
}

void FirebasePlugin::setConversionPhone(const Value& phone) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "setConversionPhone", phone);
}

std::string FirebasePlugin::appInstanceId() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "appInstanceId")) : std::string();
}

void FirebasePlugin::logLogin(const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logLogin", userId);
}

void FirebasePlugin::logRegistration(const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logRegistration", userId);
}

void FirebasePlugin::logCheckoutEvent(const Value& eventName, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCheckoutEvent", eventName, userId);
}

void FirebasePlugin::logPurchaseEvent(const Value& eventName, const Value& orderId, const Value& currency,
                                      double price) {
  if (Value a = kLookup.resolve(); a.object())
    perform(a, "logPurchaseEvent", eventName, orderId, currency, price);
}

void FirebasePlugin::logCustomEvent(const Value& name, const Value& parameters, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCustomEvent", name, parameters, userId);
}

std::string FirebasePlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

// ---- VK ----

const PluginLookup VkPlugin::kLookup{"adapterVkClass", "logVkAdapter", PluginLookup::Form::ClassLevel};

void VkPlugin::setupVk(const Value& clientId, const Value& clientSecret) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "setupVk", clientId, clientSecret);
}

bool VkPlugin::openUrl(const Value& application, const Value& url, const Value& options) {
  Value a = kLookup.resolve();
  return a.object() && perform(a, "openUrl", application, url, options).boolOr(false);
}

// The positions differ from Facebook's: cancelled is at 0 rather than 6, and the error arrives as
// text rather than as a Value.
void VkPlugin::vkLogin(const Value& page, std::function<void(const VkLoginResult&)> completion) {
  Value a = kLookup.resolve();
  if (!a.object()) {
    // Without VK the sign-in ends at once as cancelled, like Facebook's, so the page that asked
    // is not left waiting.
    VkLoginResult cancelled;
    cancelled.cancelled = true;
    if (completion) completion(cancelled);
    return;
  }
  perform(a, "vkLogin", page, AdapterBlock::make([completion](const AdapterArgs& v) {
            if (!completion) return;
            VkLoginResult r;
            // Each position is checked against the size before it is read. Given {false, "42"},
            // the result is not cancelled, has user id "42", and leaves the access token and the
            // error empty.
            r.cancelled = !v.empty() && v[0].boolOr(false);
            r.userId = v.size() > 1 ? v[1].textOr() : std::string();
            r.accessToken = v.size() > 2 ? v[2].textOr() : std::string();
            r.error = v.size() > 3 ? v[3].textOr() : std::string();
            completion(r);
          }));
}

void VkPlugin::openVkClub(const Value& communityId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "openVkClub", communityId);
}

std::string VkPlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

// ---- rewarded ads ----

const PluginLookup AdsPlugin::kLookup{"adapterAdsClass", "logAdsAdapter", PluginLookup::Form::SharedInstance};

void AdsPlugin::startAds(const Value& sdkKey, const Value& adUnitId, const Value& testDeviceIds) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "startAds", sdkKey, adUnitId, testDeviceIds);
}

// The reward is granted only on a true first value; an empty list or a value that is not a bool
// reads as no reward.
void AdsPlugin::showRewardedAd(const Value& customData, std::function<void(bool)> completion) {
  Value a = kLookup.resolve();
  if (!a.object()) {
    // No ads in this build: no reward, said at once, as when no ad is ready.
    if (completion) completion(false);
    return;
  }
  perform(a, "showRewardedAd", customData, AdapterBlock::make([completion](const AdapterArgs& v) {
            if (completion) completion(!v.empty() && v[0].boolOr(false));
          }));
}

std::string AdsPlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

// ---- extra analytics ----

const PluginLookup ExtraAnalyticsPlugin::kLookup{"adapterExtraAnalyticsClass", "logExtraAnalyticsAdapter",
                                                 PluginLookup::Form::SharedInstance};

// The completion gets the adapter's first value, or absent when the block is called with none.
// Without an adapter it is not called, so no step that must always happen may depend on it.
void ExtraAnalyticsPlugin::startExtraAnalytics(const Value& appToken, const Value& startValue,
                                               std::function<void(const Value&)> completion) {
  Value a = kLookup.resolve();
  if (!a.object()) return;
  perform(a, "startExtraAnalytics", appToken, startValue,
          AdapterBlock::make([completion](const AdapterArgs& v) {
            if (completion) completion(v.empty() ? Value() : v[0]);
          }));
}

void ExtraAnalyticsPlugin::logLogin(const Value& token, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logLogin", token, userId);
}

void ExtraAnalyticsPlugin::logRegistration(const Value& token, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logRegistration", token, userId);
}

void ExtraAnalyticsPlugin::logCheckoutEvent(const Value& token, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCheckoutEvent", token, userId);
}

// The token leads, as in the other fixed events of this service, and the user id stands between
// the currency and the price. logCustomEvent below takes no token.
void ExtraAnalyticsPlugin::logPurchaseEvent(const Value& token, const Value& orderId, const Value& currency,
                                            const Value& userId, double price) {
  if (Value a = kLookup.resolve(); a.object())
    perform(a, "logPurchaseEvent", token, orderId, currency, userId, price);
}

void ExtraAnalyticsPlugin::logCustomEvent(const Value& name, const Value& parameters, const Value& userId) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "logCustomEvent", name, parameters, userId);
}

std::string ExtraAnalyticsPlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

// ---- partner channel ----

const PluginLookup PartnerPlugin::kLookup{"adapterPartnerClass", "logPartnerAdapter",
                                          PluginLookup::Form::SharedInstance};

// The block ignores whatever the adapter passes, since only the fact that the start has ended
// matters. With no adapter the completion does not run.
void PartnerPlugin::initPartner(std::function<void()> completion) {
  Value a = kLookup.resolve();
  if (!a.object()) return;
  perform(a, "initPartner", AdapterBlock::make([completion](const AdapterArgs&) {
            if (completion) completion();
          }));
}

void PartnerPlugin::setPartnerCode(const Value& code) {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "setPartnerCode", code);
}

// The two values are handed on by position and unconverted; one the adapter leaves out arrives as
// absent.
void PartnerPlugin::partnerLogin(std::function<void(const Value&, const Value&)> completion) {
  Value a = kLookup.resolve();
  if (!a.object()) return;
  perform(a, "partnerLogin", AdapterBlock::make([completion](const AdapterArgs& v) {
            if (completion) completion(v.size() > 0 ? v[0] : Value(), v.size() > 1 ? v[1] : Value());
          }));
}

void PartnerPlugin::partnerLogout() {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "partnerLogout");
}

// Six Values in a row, so their order is the only thing that tells the adapter which is which; an
// unknown one must be passed as absent, not left out.
void PartnerPlugin::partnerPay(const Value& productId, const Value& serverOrderId,
                               const Value& productDescription, const Value& amount, const Value& currency,
                               const Value& extraInfo) {
  if (Value a = kLookup.resolve(); a.object())
    perform(a, "partnerPay", productId, serverOrderId, productDescription, amount, currency, extraInfo);
}

void PartnerPlugin::partnerReportRole(const Value& zoneId, const Value& zoneName, const Value& roleId,
                                      const Value& roleName, const Value& roleLevel) {
  if (Value a = kLookup.resolve(); a.object())
    perform(a, "partnerReportRole", zoneId, zoneName, roleId, roleName, roleLevel);
}

bool PartnerPlugin::openUrl(const Value& application, const Value& url, const Value& options) {
  Value a = kLookup.resolve();
  return a.object() && perform(a, "openUrl", application, url, options).boolOr(false);
}

std::string PartnerPlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

// ---- launch ----

const PluginLookup LaunchPlugin::kLookup{"adapterLaunchClass", "logLaunchAdapter",
                                         PluginLookup::Form::ClassLevel};

// Sent to the adapter class itself, as this lookup is ClassLevel, so no shared instance is asked
// for at launch.
void LaunchPlugin::startLaunchPlugin() {
  if (Value a = kLookup.resolve(); a.object()) perform(a, "startLaunchPlugin");
}

std::string LaunchPlugin::sdkVersion() {
  Value a = kLookup.resolve();
  return a.object() ? textResult(perform(a, "sdkVersion")) : std::string();
}

}  // namespace sdk
