// One account as the SDK server answers it and as the account store keeps it. Passwords are
// only ever the lower-case hex MD5 of their text.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/resources/record.h"

namespace sdk {

struct AccountInfo : RecordOf<AccountInfo> {
  static constexpr const char* kTypeName = "AccountInfo";
  static constexpr const char* kKeyMapEntry = "keyMapAccountInfo";

  // Login types.
  static constexpr std::int64_t kGuest = 0;
  static constexpr std::int64_t kRegistered = 1;
  static constexpr std::int64_t kByName = 2;
  static constexpr std::int64_t kPhone = 3;
  static constexpr std::int64_t kFacebook = 8;
  static constexpr std::int64_t kVk = 9;
  static constexpr std::int64_t kPartner = 10;

  Text userId;
  Text name;
  Text password;
  Text token;
  Text phone;
  Text lastLoginTime;
  std::int64_t loginType = 0;
  bool isNewAccount = false;
  bool facebookBound = false;
  bool vkBound = false;
  Text facebookUserId;
  Text facebookToken;
  Text facebookAuthToken;
  Text facebookNonce;
  Text vkUserId;
  Text vkToken;
  ListValue linkedAccounts;  // of AccountInfo
  bool extraFlag = false;
  Text extraTextA;
  Text extraTextB;

  static void describe(Fields<AccountInfo>& f);

  // The accounts linked to a phone (phone-login answers).
  std::vector<std::shared_ptr<AccountInfo>> linked() const { return recordsIn<AccountInfo>(linkedAccounts); }

  // The dictionary form without isNewAccount (also inside linked accounts): what is persisted.
  Dict storedForm() const;
  static std::shared_ptr<AccountInfo> fromStored(const Value& stored);
};

using AccountPtr = std::shared_ptr<AccountInfo>;

}  // namespace sdk
