// The parameter of the linked-account page: the accounts a phone login listed, and the phone,
// code and area code that listed them, so the page's choice can send the same login again with
// the chosen name. Carried in the page parameter as an object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace sdk {

struct LinkedAccountChoice : platform::Object {
  std::vector<std::string> linkedAccounts;
  std::string phone;
  std::string verifyCode;
  std::string areaCode;

  std::string description() const override;
  // The choice a page parameter carries, or null.
  static std::shared_ptr<LinkedAccountChoice> from(const platform::Value& param);
};

}  // namespace sdk
