/*
 * Builds the table of named operations through which AppsFlyer is driven, and registers it while
 * the program loads. The logging operations unpack positional arguments into an event dictionary
 * and hand it to the one shared client. The start operation sets both keys before it starts the
 * client, and its start event waits for the client's answer. An operation's name, argument count
 * and argument order are a contract with AppsFlyerPlugin, which the compiler does not check.
 */
#include "sdk/integrations/appsflyer/appsflyer_adapter.h"

#include "platform/services/attribution_client.h"
#include "sdk/integrations/adapter_support.h"

namespace sdk {

namespace {

using namespace adapter_support;
using platform::Dict;
using platform::services::AppsFlyerLib;

constexpr const char* kUserIdKey = "af_customer_user_id";

// A user id that is not text is left out, and the event still goes out with an empty dictionary.
Value logUserEvent(const std::string& name, const Value& userId) {
  Dict values;
  if (const std::string* t = userId.text()) values.set(kUserIdKey, Value(*t));
  AppsFlyerLib::shared().logEvent(name, values);
  return {};
}

}  // namespace

std::shared_ptr<AdapterClass> AppsFlyerAdapter::makeClass() {
  auto cls = std::make_shared<AdapterClass>(kClassName);
  cls->classOperation("sdkVersion", 0, [](const AdapterArgs&) { return Value(AppsFlyerLib::sdkVersion()); });
  cls->classOperation("startAppsFlyer", 3, [](const AdapterArgs& a) {
    auto& lib = AppsFlyerLib::shared();
    lib.setAppsFlyerDevKey(text(a, 0));
    lib.setAppleAppID(text(a, 1));
    // Copied into the callback, because the argument list may be gone by the time the start
    // completes.
    std::string startEvent = text(a, 2);
    lib.start([startEvent](const Dict& result, const Value&) {
      // A start without a result (a failure) only skips the start event.
      if (result.empty()) return;
      AppsFlyerLib::shared().logEvent(startEvent, Dict());
    });
    return Value();
  });
  cls->classOperation("appsFlyerUid", 0,
                      [](const AdapterArgs&) { return Value(AppsFlyerLib::shared().getAppsFlyerUID()); });
  cls->classOperation("logLogin", 1,
                      [](const AdapterArgs& a) { return logUserEvent("af_login", arg(a, 0)); });
  cls->classOperation("logRegistration", 1, [](const AdapterArgs& a) {
    return logUserEvent("af_complete_registration", arg(a, 0));
  });
  cls->classOperation("logCheckoutEvent", 2,
                      [](const AdapterArgs& a) { return logUserEvent(text(a, 0), arg(a, 1)); });
  cls->classOperation("logPurchaseEvent", 4, [](const AdapterArgs& a) {
    Dict values;
    values.set("af_content_type", Value(str(strings()->contentTypeValue)));
    // The arguments run event name, order id, currency, price; the order id travels as the content
    // id.
    setText(values, "af_content_id", a, 1);
    setText(values, "af_currency", a, 2);
    values.set("af_revenue", Value(number(a, 3)));
    AppsFlyerLib::shared().logEvent(text(a, 0), values);
    return Value();
  });
  // The arguments arrive as name, parameters, user id, while the helper takes the user id first,
  // hence 2 before 1.
  cls->classOperation("logCustomEvent", 3, [](const AdapterArgs& a) {
    // A "uid" among the parameters replaces the user id.
    AppsFlyerLib::shared().logEvent(text(a, 0), userIdWithParameters("uid", arg(a, 2), arg(a, 1)));
    return Value();
  });
  return cls;
}

namespace {
const AdapterRegistration kRegistration(AppsFlyerAdapter::makeClass());
}  // namespace

}  // namespace sdk
