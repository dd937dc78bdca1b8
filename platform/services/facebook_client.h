// Stand-in of the Facebook client library: settings, the application hooks, app events, sign-in,
// the share dialog and the friend finder — the calls the Facebook adapter makes. Each call is a
// line of the "facebook" journal. Sign-in answers come from the device profile's
// social.facebook section or from queueSignInAnswer (see docs/services.md).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::ui {
class ViewController;
}
namespace platform::graphics {
class Image;
}

namespace platform::services::facebook {

class Settings {
 public:
  static std::string sdkVersion();  // "17.0.2-standin"
  static void setAutoLogAppEventsEnabled(bool on);
  static void setAdvertiserIDCollectionEnabled(bool on);
  static bool isAutoLogAppEventsEnabled();
  static bool isAdvertiserIDCollectionEnabled();
};

struct AccessToken {
  std::string tokenString;
  std::string userID;
  static std::optional<AccessToken> current();
};

struct AuthenticationToken {
  std::string tokenString;
  std::string nonce;
  static std::optional<AuthenticationToken> current();
};

struct Profile {
  std::string userID;
  std::string name;
  static std::optional<Profile> current();
  static void enableUpdatesOnAccessTokenChange(bool on);
};

class ApplicationDelegate {
 public:
  static bool didFinishLaunching(const Dict& options);
  // Claims the URLs of the Facebook app's hand-back (scheme "fb" followed by digits).
  static bool openUrl(const std::string& url, const Dict& options);
};

class AppEvents {
 public:
  static void activateApp();
  static void logEvent(const std::string& name, const Dict& parameters);
  static void logPurchase(double amount, const std::string& currency, const Dict& parameters);
};

// The answer of a sign-in. Success fills the tokens (and makes them current); a cancelled or
// failed sign-in leaves them empty.
struct LoginResult {
  bool isCancelled = false;
  Value error;  // an error value when the sign-in failed
  std::optional<AccessToken> token;
  std::optional<AuthenticationToken> authenticationToken;
};

class LoginManager {
 public:
  using Handler = std::function<void(const LoginResult&)>;
  // Drops the current tokens and profile.
  void logOut();
  // The answer arrives on the main loop after the profile's delay (virtual time in tests): the
  // next scripted answer, "success" (the profile's test account), "cancel" or "error".
  void logIn(const std::vector<std::string>& permissions, const std::shared_ptr<ui::ViewController>& from,
             Handler handler);

  // Control API: answers for the next sign-ins, before the profile's.
  static void queueSignInAnswer(const std::string& answer);  // "success", "cancel", "error"
  static void resetForTesting();
};

// Share content: a link, or a photo.
struct ShareContent {
  std::string linkUrl;
  std::shared_ptr<graphics::Image> photo;
  bool photoUserGenerated = false;
};

class ShareDialog {
 public:
  enum class Mode { Automatic, Native, Browser, Web };
  // Records the share; the dialog reports nothing back (no delegate).
  static void show(const ShareContent& content, const std::shared_ptr<ui::ViewController>& from, Mode mode);
};

class GamingServices {
 public:
  // The completion runs on the main loop with success and no error.
  static void openFriendFinder(std::function<void(bool success, const Value& error)> completion);
};

}  // namespace platform::services::facebook
