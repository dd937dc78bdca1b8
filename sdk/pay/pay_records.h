// The records of a payment: what the facade fills for a pay call (PayRequest) and a role report
// (RoleInfo), the order-creation answer with its channels (OrderResult, PayChannel), and the
// parameters of a receipt verification (VerifyRecord). Each maps to and from its dictionary form
// through the key map the string table names for it.
#pragma once

#include <memory>
#include <vector>

#include "sdk/resources/record.h"

namespace sdk {

struct PayRequest : RecordOf<PayRequest> {
  static constexpr const char* kTypeName = "PayRequest";
  static constexpr const char* kKeyMapEntry = "payRequestKeyMap";
  Text gameOrderId;
  Text productId;
  Text amount;  // decimal text with two decimals ("6.50")
  Text productDesc;
  Text zoneId;
  Text extraInfo;
  Text roleId;
  Text roleName;
  Text roleLevel;
  Text serverOrderId;  // from the order-creation answer
  Text currency;       // from the order-creation answer or the verified record
  static void describe(Fields<PayRequest>& f);
};

struct RoleInfo : RecordOf<RoleInfo> {
  static constexpr const char* kTypeName = "RoleInfo";
  static constexpr const char* kKeyMapEntry = "roleInfoKeyMap";
  Text zoneName;
  Text zoneId;
  Text roleId;
  Text roleName;
  Text roleLevel;
  DictValue roleExtra;
  static void describe(Fields<RoleInfo>& f);
};

struct PayChannel : RecordOf<PayChannel> {
  static constexpr const char* kTypeName = "PayChannel";
  static constexpr const char* kKeyMapEntry = "payChannelKeyMap";
  Text channelName;
  Text iconUrl;
  Text channelType;  // holds the App Store or web marker
  Text payLink;
  Text badgeText;
  bool showsHeader = false;
  Text headerText;
  Text amount;
  Text promoText;
  static void describe(Fields<PayChannel>& f);
};
using PayChannelPtr = std::shared_ptr<PayChannel>;

struct OrderResult : RecordOf<OrderResult> {
  static constexpr const char* kTypeName = "OrderResult";
  static constexpr const char* kKeyMapEntry = "orderResultKeyMap";
  bool showChannelPage = false;
  Text currency;
  Text serverOrderId;
  ListValue channels;  // PayChannel records once mapped
  Text pageText;
  Text amount;
  Text headerText;
  Text promoText;
  static void describe(Fields<OrderResult>& f);
  // The channels as records, in the answer's order.
  std::vector<PayChannelPtr> channelList() const;
};

struct VerifyRecord : RecordOf<VerifyRecord> {
  static constexpr const char* kTypeName = "VerifyRecord";
  static constexpr const char* kKeyMapEntry = "verifyRecordKeyMap";
  Text serverOrderId;
  Text receipt;
  Text productId;
  Text transactionId;
  Text currency;
  Text price;
  static void describe(Fields<VerifyRecord>& f);
};

}  // namespace sdk
