/*
 * Builds and registers the named operations that pass launches and events to Firebase analytics.
 * The launch operation configures the library and belongs before the logging operations, which do
 * not check for it. Events are put together from positional arguments, with a user id under "uid"
 * wherever one is sent. Names, counts and order of the arguments must match the calls in
 * FirebasePlugin.
 */
#include "sdk/integrations/firebase/firebase_adapter.h"

#include "platform/services/analytics_client.h"
#include "sdk/integrations/adapter_support.h"

namespace sdk {

namespace {

using namespace adapter_support;
using platform::Dict;
using platform::services::FirebaseAnalytics;

// The empty last value means there are no parameters besides the user id.
Value logUserEvent(const std::string& name, const Value& userId) {
  FirebaseAnalytics::logEvent(name, userIdWithParameters("uid", userId, Value()));
  return {};
}

}  // namespace

std::shared_ptr<AdapterClass> FirebaseAdapter::makeClass() {
  auto cls = std::make_shared<AdapterClass>(kClassName);
  cls->classOperation("sdkVersion", 0,
                      [](const AdapterArgs&) { return Value(FirebaseAnalytics::sdkVersion()); });
  // Takes the application and the options like Facebook's launch operation, but reads neither.
  cls->classOperation("didFinishLaunching", 2, [](const AdapterArgs&) {
    // The library stops an app that configures it twice: only the first launch hook does.
    if (platform::services::FirebaseApp::isConfigured()) return Value();
    platform::services::FirebaseApp::configure();
    platform::services::FirebaseConfiguration::setLoggerLevel(3);
    return Value();
  });
  cls->classOperation("logStartEvent", 1, [](const AdapterArgs& a) {
    FirebaseAnalytics::logEvent(text(a, 0), Dict());
    return Value();
  });
  cls->classOperation("setConversionPhone", 1, [](const AdapterArgs& a) {
    FirebaseAnalytics::initiateOnDeviceConversionMeasurement(text(a, 0));
    return Value();
  });
  cls->classOperation("appInstanceId", 0,
                      [](const AdapterArgs&) { return Value(FirebaseAnalytics::appInstanceID()); });
  cls->classOperation("logLogin", 1, [](const AdapterArgs& a) { return logUserEvent("login", arg(a, 0)); });
  cls->classOperation("logRegistration", 1,
                      [](const AdapterArgs& a) { return logUserEvent("sign_up", arg(a, 0)); });
  cls->classOperation("logCheckoutEvent", 2,
                      [](const AdapterArgs& a) { return logUserEvent(text(a, 0), arg(a, 1)); });
  cls->classOperation("logPurchaseEvent", 4, [](const AdapterArgs& a) {
    Dict parameters;
    // The arguments run event name, order id, currency, price. No user id goes with a purchase.
    parameters.set("value", Value(number(a, 3)));
    setText(parameters, "transaction_id", a, 1);
    setText(parameters, "currency", a, 2);
    FirebaseAnalytics::logEvent(text(a, 0), parameters);
    return Value();
  });
  cls->classOperation("logCustomEvent", 3, [](const AdapterArgs& a) {
    // The caller sends the parameters before the user id and the helper wants them the other way
    // round, hence 2 before 1.
    FirebaseAnalytics::logEvent(text(a, 0), userIdWithParameters("uid", arg(a, 2), arg(a, 1)));
    return Value();
  });
  return cls;
}

namespace {
const AdapterRegistration kRegistration(FirebaseAdapter::makeClass());
}  // namespace

}  // namespace sdk
