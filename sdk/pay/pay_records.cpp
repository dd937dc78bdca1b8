/*
 * Binds each field name of the payment records to the member that holds it, so that one generic
 * mapping can serve all five record types, and hands out an order's channels as typed records.
 */
#include "sdk/pay/pay_records.h"

namespace sdk {

// Static, so it sees no record: it registers pointers to members. A member not added here is one
// the mapping is never told of.
void PayRequest::describe(Fields<PayRequest>& f) {
  using T = PayRequest;
  f.add("gameOrderId", &T::gameOrderId).add("productId", &T::productId).add("amount", &T::amount);
  f.add("productDesc", &T::productDesc).add("zoneId", &T::zoneId).add("extraInfo", &T::extraInfo);
  f.add("roleId", &T::roleId).add("roleName", &T::roleName).add("roleLevel", &T::roleLevel);
  f.add("serverOrderId", &T::serverOrderId).add("currency", &T::currency);
}

void RoleInfo::describe(Fields<RoleInfo>& f) {
  using T = RoleInfo;
  f.add("zoneName", &T::zoneName).add("zoneId", &T::zoneId).add("roleId", &T::roleId);
  f.add("roleName", &T::roleName).add("roleLevel", &T::roleLevel).add("roleExtra", &T::roleExtra);
}

void PayChannel::describe(Fields<PayChannel>& f) {
  using T = PayChannel;
  f.add("channelName", &T::channelName).add("iconUrl", &T::iconUrl).add("channelType", &T::channelType);
  f.add("payLink", &T::payLink).add("badgeText", &T::badgeText).add("showsHeader", &T::showsHeader);
  f.add("headerText", &T::headerText).add("amount", &T::amount).add("promoText", &T::promoText);
}

void OrderResult::describe(Fields<OrderResult>& f) {
  using T = OrderResult;
  f.add("showChannelPage", &T::showChannelPage).add("currency", &T::currency);
  // channels holds records rather than plain values, so list is given their type. channelList asks
  // for the same type; the two have to change together.
  f.add("serverOrderId", &T::serverOrderId).list<PayChannel>("channels", &T::channels);
  f.add("pageText", &T::pageText).add("amount", &T::amount).add("headerText", &T::headerText);
  f.add("promoText", &T::promoText);
}

std::vector<PayChannelPtr> OrderResult::channelList() const {
  return recordsIn<PayChannel>(channels);
}

void VerifyRecord::describe(Fields<VerifyRecord>& f) {
  using T = VerifyRecord;
  f.add("serverOrderId", &T::serverOrderId).add("receipt", &T::receipt).add("productId", &T::productId);
  f.add("transactionId", &T::transactionId).add("currency", &T::currency).add("price", &T::price);
}

}  // namespace sdk
