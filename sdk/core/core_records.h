// The records the facade fills for a payment and a role report. The payment flow fills the
// order's server-side fields (serverOrderId, currency) later.
#pragma once

#include "sdk/resources/record.h"

namespace sdk {

struct PayRequest {
  Text gameOrderId;
  Text productId;
  Text amount;
  Text productDesc;
  Text zoneId;
  Text extraInfo;
  Text roleId;
  Text roleName;
  Text roleLevel;
  Text serverOrderId;
  Text currency;
};

struct RoleInfo : RecordOf<RoleInfo> {
  static constexpr const char* kTypeName = "RoleInfo";
  static constexpr const char* kKeyMapEntry = "roleInfoKeyMap";
  Text zoneId;
  Text zoneName;
  Text roleId;
  Text roleName;
  Text roleLevel;
  DictValue roleExtra;
  static void describe(Fields<RoleInfo>& f);
};

}  // namespace sdk
