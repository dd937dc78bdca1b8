/*
 * Turns the SDK's optional texts into Values for the partner plug-in proxy, and the two values of
 * a sign-in back into texts. It keeps no state of its own: the switch that gates sign-out and role
 * report is read from SdkConfig on each call, so a new init answer takes effect at once.
 */
#include "sdk/core/partner_channel.h"

#include "sdk/config/sdk_config.h"
#include "sdk/integrations/plugins.h"

namespace sdk {

namespace {

// An absent text goes out as a none Value, not as an empty string, so the plug-in can tell the two
// apart.
Value val(const Text& t) {
  return t ? Value(*t) : Value();
}

// The partner's values as the server request takes them: texts, anything else as it reads.
Text text(const Value& v) {
  // A number, say 42, arrives as the text its description gives; none stays absent.
  if (auto t = v.text()) return *t;
  return v.isNone() ? Text() : Text(v.description());
}

}  // namespace

bool PartnerChannel::enabled() {
  return SdkConfig::shared().partnerChannelEnabled();
}

bool PartnerChannel::available() {
  return PartnerPlugin::kLookup.resolve().object() != nullptr;
}

void PartnerChannel::login(std::function<void(const Text& first, const Text& second)> done) {
  PartnerPlugin::partnerLogin([done = std::move(done)](const Value& first, const Value& second) {
    if (done) done(text(first), text(second));
  });
}

void PartnerChannel::logout() {
  if (enabled()) PartnerPlugin::partnerLogout();
}

void PartnerChannel::pay(const PayRequest& r) {
  PartnerPlugin::partnerPay(val(r.productId), val(r.serverOrderId), val(r.productDesc), val(r.amount),
                            val(r.currency), val(r.extraInfo));
}

void PartnerChannel::reportRole(const RoleInfo& role) {
  if (!enabled()) return;
  PartnerPlugin::partnerReportRole(val(role.zoneId), val(role.zoneName), val(role.roleId), val(role.roleName),
                                   val(role.roleLevel));
}

}  // namespace sdk
