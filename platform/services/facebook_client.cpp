/*
 * Journals the calls made to the Facebook client and plays out sign-ins from the device profile or
 * from queued answers. Settings, current tokens and profile live in one process-wide state behind
 * a mutex. logIn picks its answer at the call and delivers it later, directly after a delay or
 * through the consent sheet; a success stores the tokens and profile that the current() methods
 * then return, until logOut or a test reset clears them.
 */
#include "platform/services/facebook_client.h"

#include <cctype>
#include <mutex>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/graphics/image.h"
#include "platform/security/crypto.h"
#include "platform/services/consent_sheet.h"
#include "platform/services/scripted_answers.h"
#include "platform/services/service_journal.h"

namespace platform::services::facebook {

namespace {

// The mutex guards the fields below it and is not recursive, so no caller's handler may run while
// it is held: a handler that asks for AccessToken::current() would block on it.
struct State {
  std::mutex mutex;
  bool autoLog = false, advertiserId = false, profileFollowsToken = false;
  std::optional<AccessToken> token;
  std::optional<AuthenticationToken> authToken;
  std::optional<Profile> profile;
};
State& state() {
  // Never deleted, so code that runs during process exit can still reach the mutex and the fields.
  static State* s = new State();  // lives for the process
  return *s;
}

Value section() {
  return Environment::shared().profile().social["facebook"];
}

ScriptedAnswers& answers() {
  static ScriptedAnswers* a =
      new ScriptedAnswers(section, "answers", "answer", {"success", "cancel", "error"}, "success");
  return *a;
}

void record(std::string_view call, Dict params = {}) {
  ServiceJournal::record(journal::kFacebook, call, std::move(params));
}

// Text that is absent or empty gives the fallback, so a partly filled profile section still yields
// a complete account.
std::string textOr(const Value& v, std::string_view key, std::string fallback) {
  const Value& t = v[key];
  return t.text() && !t.text()->empty() ? *t.text() : fallback;
}

}  // namespace

std::string Settings::sdkVersion() {
  return "17.0.2-standin";
}

void Settings::setAutoLogAppEventsEnabled(bool on) {
  record("setAutoLogAppEventsEnabled", Dict{{"enabled", on}});
  std::lock_guard lock(state().mutex);
  state().autoLog = on;
}

void Settings::setAdvertiserIDCollectionEnabled(bool on) {
  record("setAdvertiserIDCollectionEnabled", Dict{{"enabled", on}});
  std::lock_guard lock(state().mutex);
  state().advertiserId = on;
}

bool Settings::isAutoLogAppEventsEnabled() {
  std::lock_guard lock(state().mutex);
  return state().autoLog;
}

bool Settings::isAdvertiserIDCollectionEnabled() {
  std::lock_guard lock(state().mutex);
  return state().advertiserId;
}

std::optional<AccessToken> AccessToken::current() {
  std::lock_guard lock(state().mutex);
  return state().token;
}

std::optional<AuthenticationToken> AuthenticationToken::current() {
  std::lock_guard lock(state().mutex);
  return state().authToken;
}

std::optional<Profile> Profile::current() {
  std::lock_guard lock(state().mutex);
  return state().profile;
}

void Profile::enableUpdatesOnAccessTokenChange(bool on) {
  record("enableUpdatesOnAccessTokenChange", Dict{{"enabled", on}});
  std::lock_guard lock(state().mutex);
  state().profileFollowsToken = on;
}

bool ApplicationDelegate::didFinishLaunching(const Dict& options) {
  record("didFinishLaunching", Dict{{"options", options}});
  return true;
}

bool ApplicationDelegate::openUrl(const std::string& url, const Dict& options) {
  // The hand-back scheme is "fb" and the app id: digits only.
  auto colon = url.find(':');
  bool claimed = colon != std::string::npos && colon > 2 && url.compare(0, 2, "fb") == 0;
  // Checks the characters from index 2 up to the colon and stops at the first that is not a digit,
  // so "fb12a:" is refused. The cast matters because isdigit is undefined for negative char
  // values.
  for (std::size_t i = 2; claimed && i < colon; ++i)
    claimed = std::isdigit(static_cast<unsigned char>(url[i])) != 0;
  record("openUrl", Dict{{"url", url}, {"options", options}, {"claimed", claimed}});
  return claimed;
}

void AppEvents::activateApp() {
  record("activateApp");
}

void AppEvents::logEvent(const std::string& name, const Dict& parameters) {
  record("logEvent", Dict{{"name", name}, {"parameters", parameters}});
}

void AppEvents::logPurchase(double amount, const std::string& currency, const Dict& parameters) {
  record("logPurchase", Dict{{"amount", amount}, {"currency", currency}, {"parameters", parameters}});
}

// Clears the three sign-in values under one lock, so no reader sees a token without its profile.
// The settings flags stay as they are.
void LoginManager::logOut() {
  record("logOut");
  std::lock_guard lock(state().mutex);
  state().token.reset();
  state().authToken.reset();
  state().profile.reset();
}

// Journals the request at once, then hands the chosen answer to deliver by one of two routes.
// Stored tokens change at delivery, not here, so current() keeps its old result until then, and a
// cancelled or failed sign-in leaves an earlier one in place.
void LoginManager::logIn(const std::vector<std::string>& permissions,
                         const std::shared_ptr<ui::ViewController>& from, Handler handler) {
  List perms;
  for (const auto& p : permissions) perms.emplace_back(p);
  // Taken now rather than at delivery, so overlapping sign-ins get their answers in the order of
  // the calls.
  std::string answer = answers().next();
  record("logIn",
         Dict{{"permissions", std::move(perms)}, {"presented", from != nullptr}, {"answer", answer}});
  // A copy that deliver captures, so one sign-in uses the same account and error data throughout,
  // even if the profile changes during the delay.
  Value profile = section();
  double delay = sectionDelay(profile, "delay", 0.3);
  auto deliver = [profile, handler](const std::string& answer) {
    LoginResult result;
    if (answer == "cancel") {
      result.isCancelled = true;
    } else if (answer == "error") {
      const Value& e = profile["error"];
      // A code that is not an integer is replaced by 308, and the message has its own fallback, so
      // an "error" answer works without an error section.
      result.error = Value(Error{"com.facebook.sdk.login",
                                 e["code"].isInt() ? e["code"].intOr() : 308,
                                 textOr(e, "message", "The sign-in could not be completed."),
                                 {}});
    } else {
      const Value& account = profile["account"];
      // Missing tokens are built from the user id: an account with just userId "42" becomes "Test
      // Player" with the tokens "fb-test-access-42" and "fb-test-auth-42". The nonce is new for
      // each sign-in.
      Profile p{textOr(account, "userId", "100000000000001"), textOr(account, "name", "Test Player")};
      AccessToken token{textOr(account, "accessToken", "fb-test-access-" + p.userID), p.userID};
      AuthenticationToken auth{textOr(account, "authenticationToken", "fb-test-auth-" + p.userID),
                               crypto::uuidString()};
      {
        // Ends before the handler runs, so the handler can call current() and finds the new values
        // already stored.
        std::lock_guard lock(state().mutex);
        state().token = token;
        state().authToken = auth;
        state().profile = p;
      }
      result.token = token;
      result.authenticationToken = auth;
    }
    if (handler) handler(result);
  };
  // The delay becomes the time the sheet waits for a tap. Without a page to present from, the
  // sheet reports a timeout, so deliver still runs with the scripted answer.
  if (profile["consentSheet"].boolOr(false)) {
    showConsentSheet(journal::kFacebook, from, "Facebook", textOr(profile["account"], "name", "Test Player"),
                     delay, answer, deliver);
    return;
  }
  MainLoop::shared().postAfter(delay, [answer, deliver] { deliver(answer); });
}

void LoginManager::queueSignInAnswer(const std::string& answer) {
  answers().queue(answer);
}

void LoginManager::resetForTesting() {
  answers().reset();
  std::lock_guard lock(state().mutex);
  State& s = state();
  s.autoLog = s.advertiserId = s.profileFollowsToken = false;
  s.token.reset();
  s.authToken.reset();
  s.profile.reset();
}

void ShareDialog::show(const ShareContent& content, const std::shared_ptr<ui::ViewController>& from,
                       Mode mode) {
  // Indexed by the enum value, so the order must match Mode: Browser is 2 and gives "browser".
  static const char* const kModes[] = {"automatic", "native", "browser", "web"};
  Dict params{{"mode", kModes[static_cast<int>(mode)]}, {"presented", from != nullptr}};
  // A photo takes precedence: when content has both, the link is not recorded.
  if (content.photo) {
    params.set("photo", Dict{{"width", content.photo->pixelWidth()},
                             {"height", content.photo->pixelHeight()},
                             {"userGenerated", content.photoUserGenerated}});
  } else {
    params.set("link", content.linkUrl);
  }
  record("share", std::move(params));
}

void GamingServices::openFriendFinder(std::function<void(bool success, const Value& error)> completion) {
  record("openFriendFinder");
  // Posted rather than called here, so the completion does not run before openFriendFinder has
  // returned to a caller on the main loop.
  if (completion) MainLoop::shared().post([completion] { completion(true, Value()); });
}

}  // namespace platform::services::facebook
