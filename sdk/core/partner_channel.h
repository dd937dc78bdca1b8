// The partner channel's calls into the partner plug-in proxy: sign-in, sign-out, payment and
// role report. Sign-out and role report act only while the init answer turns the channel on
// (SdkConfig::partnerChannelEnabled); the sign-in and the payment are asked for by the login
// flow and the payment coordinator, which decide when. Main thread.
#pragma once

#include <functional>

#include "sdk/pay/pay_records.h"

namespace sdk {

class PartnerChannel {
 public:
  static bool enabled();
  // Whether the build has a partner adapter; without one nothing can sign in.
  static bool available();
  // The partner's sign-in; `done` gets its two values (user id and token) as texts.
  static void login(std::function<void(const Text& first, const Text& second)> done);
  static void logout();
  // productId, serverOrderId, productDesc, amount, currency, extraInfo, in this order.
  static void pay(const PayRequest& request);
  static void reportRole(const RoleInfo& role);
};

}  // namespace sdk
