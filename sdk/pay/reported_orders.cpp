#include "sdk/pay/reported_orders.h"

#include <algorithm>

#include "platform/device/environment.h"
#include "platform/foundation/value.h"
#include "platform/security/keychain.h"

namespace sdk {

namespace {

std::string service() {
  return platform::Environment::shared().bundleId() + ".service";
}
std::string account() {
  return platform::Environment::shared().bundleId() + ".reported";
}

platform::List load() {
  auto text = platform::Keychain::shared().readText(service(), account());
  platform::Value doc = text ? platform::Value::parseJson(*text) : platform::Value();
  const platform::List* list = doc.list();
  return list ? *list : platform::List{};
}

}  // namespace

bool ReportedOrders::wasReported(const std::string& serverOrderId) {
  auto list = load();
  return std::any_of(list.begin(), list.end(),
                     [&](const platform::Value& v) { return v.textOr() == serverOrderId; });
}

bool ReportedOrders::noteOnce(const std::string& serverOrderId) {
  auto list = load();
  if (std::any_of(list.begin(), list.end(),
                  [&](const platform::Value& v) { return v.textOr() == serverOrderId; }))
    return false;
  list.push_back(platform::Value(serverOrderId));
  if (list.size() > kKept) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(kKept));
  return platform::Keychain::shared().writeText(service(), account(),
                                                platform::Value(std::move(list)).toJson());
}

}  // namespace sdk
