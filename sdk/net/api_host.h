// What the server layer needs from the layers above it: an alert for the player, logging out
// through the core, and the account-credentials card. The core and the UI register their
// implementation at start-up; until then the defaults only log.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/value.h"

namespace sdk {

class ApiHost {
 public:
  virtual ~ApiHost() = default;

  // An alert with one button and no action.
  virtual void showAlert(const std::string& title, const std::string& message);
  // The core's logout (the player is logged out of the game as well).
  virtual void logout();
  // The card that shows a new guest account's name and password so the player can keep them.
  virtual void openCredentialsCard(const platform::Dict& credentials);

  static std::shared_ptr<ApiHost> shared();
  // null restores the logging default.
  static void setShared(std::shared_ptr<ApiHost> host);
};

}  // namespace sdk
