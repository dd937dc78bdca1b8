/*
 * Recovers the choice from a page parameter by a checked cast, giving null for other objects; its
 * description shows only the account count.
 */
#include "sdk/account/linked_account_choice.h"

namespace sdk {

std::string LinkedAccountChoice::description() const {
  return "LinkedAccountChoice(" + std::to_string(linkedAccounts.size()) + " accounts)";
}

std::shared_ptr<LinkedAccountChoice> LinkedAccountChoice::from(const platform::Value& param) {
  const platform::ObjectRef* object = param.object();
  return object ? std::dynamic_pointer_cast<LinkedAccountChoice>(*object) : nullptr;
}

}  // namespace sdk
