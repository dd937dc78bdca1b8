/*
 * Makes the SDK server's calls: each method builds its parameters, picks a path and hands both to
 * the base class's send(), whose callbacks first update the configuration or the account store and
 * then run the caller's. Initialisation comes first, because its answer installs the path table
 * that the other calls read. Logins end in saveLoggedInAccount(), which makes the account current;
 * token refresh, binding and logging in again work on that current account. Retry delays and the
 * cached login paths are shared by all instances, while a request that waits or repeats keeps its
 * own instance alive through a captured pointer.
 */
#include "sdk/net/sdk_api.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/foundation/main_loop.h"
#include "sdk/account/account_store.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log.h"
#include "sdk/net/api_host.h"
#include "sdk/net/common_params.h"
#include "sdk/net/device_info.h"
#include "sdk/net/init_url_resolver.h"
#include "sdk/net/network_monitor.h"
#include "sdk/resources/data_codec.h"
#include "sdk/resources/record_mapping.h"

namespace sdk {

namespace {

std::shared_ptr<StringTable> strings() {
  return SdkConfig::shared().stringTable();
}
// Answers a reference, so the table holding the entry must stay alive while it is used: callers
// keep `t`, or use the temporary from strings() within one expression.
const std::string& k(const Text& entry) {
  return str(entry);
}

// The member pointer names the wanted entry. The table is looked up at each call, so a newly
// installed one takes effect at once; without a table the path is empty.
std::string path(Text ApiPathTable::*field) {
  auto paths = SdkConfig::shared().apiPaths();
  return paths ? str((*paths).*field) : std::string();
}

// The result can be null when the answer holds no usable user entry, so callers test it before
// storing anything.
AccountPtr accountFrom(const Dict& answer) {
  return mapping::fromDictionary<AccountInfo>(answer[k(strings()->keyUser)]);
}

// Changes the record in place to the hashed form in which passwords are stored and sent again at a
// re-login. Run it once per plain password: a second run would hash the hash. The by-name logins
// skip it because their callers already pass a hash.
void hashPassword(AccountInfo& a) {
  if (a.password) a.password = DataCodec::md5HexText(*a.password);
}

// Back-off between attempts that the server layer repeats on its own.
struct Backoff {
  double next = SdkApi::kFirstRetryDelay;
  // Answers the current delay and doubles the next one up to the cap. Were the first delay 1 and
  // the cap 5, the waits would be 1, 2, 4, 5, 5.
  double take() {
    double d = next;
    next = std::min(next * 2, SdkApi::kMaxRetryDelay);
    return d;
  }
  void reset() { next = SdkApi::kFirstRetryDelay; }
};

// Process-wide state of this layer. A once_flag cannot be set back, so a reset replaces the whole
// object instead of clearing its fields. The two back-offs are separate: a failing push fetch does
// not slow down initialisation.
struct State {
  std::once_flag pathsOnce;
  std::map<int, std::string> paths;
  Backoff init, push;
};

// Answers the pointer itself by reference, so that resetForTesting() can put a new object in. The
// object is not destroyed at process exit, so a callback that runs late still finds it.
State*& stateSlot() {
  static State* s = new State();
  return s;
}
State& state() {
  return *stateSlot();
}

// Accepts a number or a text that starts with one: 2, "2" and "2x" all give 2. A missing entry or
// a text such as "x" gives 0, which queryOrderState() takes as not settled yet.
std::int64_t orderStateOf(const Dict& answer) {
  auto t = strings();
  const Value& v = answer[k(t->keyAnswerData)][k(t->keyOrderState)];
  if (v.isNumber()) return v.intOr();
  if (auto s = v.text()) {
    char* end = nullptr;
    long long n = std::strtoll(s->c_str(), &end, 10);
    if (end != s->c_str()) return n;
  }
  return 0;
}

}  // namespace

std::shared_ptr<SdkApi> SdkApi::make() {
  return makeAs<SdkApi>();
}

Dict SdkApi::commonDictionary() {
  return SdkConfig::shared().commonParams()->dictionary();
}

// Only looks at the coming delay; the failure handlers are what advance it, through take().
double SdkApi::initRetryDelay() {
  return state().init.next;
}
double SdkApi::pushConfigRetryDelay() {
  return state().push.next;
}

// References taken from state() before this call are no longer valid after it. The new object has
// a fresh once_flag, so pathFor() reads its paths again.
void SdkApi::resetForTesting() {
  delete stateSlot();
  stateSlot() = new State();
}

// The first call reads all five paths and keeps them, so it has to come after initialisation has
// installed the path table; a table installed later does not change them. An unknown kind gives an
// empty path.
std::string SdkApi::pathFor(int kind) {
  auto& s = state();
  std::call_once(s.pathsOnce, [&s] {
    s.paths = {{kPathGuestLogin, path(&ApiPathTable::pathGuestLogin)},
               {kPathRegister, path(&ApiPathTable::pathRegister)},
               {kPathLogin, path(&ApiPathTable::pathLogin)},
               {kPathPhoneLogin, path(&ApiPathTable::pathPhoneLogin)},
               {kPathRefreshToken, path(&ApiPathTable::pathRefreshToken)}};
  });
  auto it = s.paths.find(kind);
  return it == s.paths.end() ? std::string() : it->second;
}

// The common end of the logins and of the token refresh. Callers set the name, login type and
// hashed password first, since the record is stored here as it stands. If an account of the same
// name is already saved, its login type replaces the one the caller set.
void SdkApi::saveLoggedInAccount(const AccountPtr& account) {
  if (!account) return;
  account->lastLoginTime = std::to_string(static_cast<long long>(platform::MainLoop::shared().wallTime()));
  // An account first saved as a guest stays a guest account when it later logs in by name.
  if (auto saved = AccountStore::findByName(account->name)) account->loginType = saved->loginType;
  AccountStore::setCurrent(account);
  AccountStore::saveAccount(account);
}

// ---- initialisation ----

void SdkApi::initialize(Success success, Failure failure) {
  attemptInitialize(std::move(success), std::move(failure));
}

// One attempt; its failure handler schedules the next. The parameters and the address are built
// anew each time, so a retry carries current device facts and goes to the host chosen after the
// failure.
void SdkApi::attemptInitialize(Success success, Failure failure) {
  auto t = strings();
  Dict params = commonDictionary();
  Dict device;
  // The common fields may already have put entries under the device key. They are copied and
  // extended, because setting a new dictionary there would drop them.
  if (auto d = params[k(t->keyDevice)].dict()) device = *d;
  device.set(k(t->keyExtra), Value(SdkConfig::shared().deviceInfo()->dictionary()));
  params.set(k(t->keyDevice), Value(std::move(device)));

  // Held by the failure handler so that this instance outlives the wait before the next attempt.
  auto self = std::static_pointer_cast<SdkApi>(shared_from_this());
  send(
      InitUrlResolver::shared().initUrl(), params,
      [success](const Dict& a) {
        auto t = strings();
        auto& config = SdkConfig::shared();
        auto paths = mapping::fromDictionary<ApiPathTable>(a[k(t->keyApiPaths)]);
        // An answer without paths installs an empty table rather than leaving the old one. The
        // feature, server and integration settings below are different: when they are absent, the
        // earlier values stay.
        config.setApiPaths(paths ? paths : std::make_shared<ApiPathTable>());
        if (auto key = a[k(t->sdkSchemePrefix)][k(t->keySignKey)].text()) config.setSignKey(*key);
        if (auto id = a[k(t->keyDevice)][k(t->keyId)].text()) CommonParams::setDeviceId(*id);
        if (auto features = mapping::fromDictionary<FeatureConfig>(a[k(t->keyFeatureConfig)]))
          config.setFeatureConfig(features);
        if (auto info = mapping::fromDictionary<ServerInfo>(a[k(t->keyServerInfo)]))
          config.setServerInfo(info);
        if (auto keys = mapping::fromDictionary<IntegrationKeys>(a[k(t->keyIntegrationKeys)]))
          config.setIntegrationKeys(keys);
        // The next initialisation that fails starts again from the shortest delay. The caller's
        // callback comes last, so it can already send requests with the new paths and signing key.
        state().init.reset();
        if (success) success(a);
      },
      [self, success, failure](const Error& e) {
        // The caller hears of a failure only when the network is not reachable or the server
        // refused. Anything else, such as a server error while on Wi-Fi, is retried without a
        // callback until an attempt succeeds or one of those two cases occurs.
        if (NetworkMonitor::isReachable() && e.code != strings()->serverRefusalCode) {
          InitUrlResolver::shared().nextHost();
          // Without end, but not in a tight loop against a server that fails at once.
          platform::MainLoop::shared().postAfter(
              state().init.take(), [self, success, failure] { self->attemptInitialize(success, failure); });
          return;
        }
        if (failure) failure(e);
      });
}

// ---- logins ----

void SdkApi::registerByName(const std::string& name, const std::string& passwordHash, Success success,
                            Failure failure) {
  // The password arrives hashed and is sent as it is.
  auto t = strings();
  Dict params = commonDictionary();
  params.set(k(t->keyName), Value(name));
  params.set(k(t->keyPassword), Value(passwordHash));
  send(
      pathFor(kPathRegister), params,
      [name, passwordHash, success](const Dict& a) {
        if (auto account = accountFrom(a)) {
          account->loginType = AccountInfo::kRegistered;
          // Name and hash come from the request, not the answer, so the stored record holds
          // exactly the credentials that were registered and can log in again with them.
          account->name = name;
          account->password = passwordHash;
          saveLoggedInAccount(account);
        }
        if (success) success(a);
      },
      failure);
}

// Also used to log in again with stored credentials. Unlike registration it leaves the name as the
// server answered it, and replaces only the login type and the password hash.
void SdkApi::loginByName(const std::string& name, const std::string& passwordHash, Success success,
                         Failure failure) {
  auto t = strings();
  Dict params = commonDictionary();
  params.set(k(t->keyName), Value(name));
  params.set(k(t->keyPassword), Value(passwordHash));
  send(
      pathFor(kPathLogin), params,
      [passwordHash, success](const Dict& a) {
        if (auto account = accountFrom(a)) {
          account->loginType = AccountInfo::kByName;
          account->password = passwordHash;
          saveLoggedInAccount(account);
        }
        if (success) success(a);
      },
      failure);
}

// Reuses a saved guest before asking the server for a new one. That guest must be made current
// first, because refreshToken() writes the new token into the current account.
void SdkApi::guestLogin(Success success, Failure failure) {
  if (auto guest = AccountStore::findByLoginType(AccountInfo::kGuest)) {
    AccountStore::setCurrent(guest);
    refreshToken(std::move(success), std::move(failure));
    return;
  }
  send(
      pathFor(kPathGuestLogin), commonDictionary(),
      [success](const Dict& a) {
        auto account = accountFrom(a);
        Text plain;
        if (account) {
          account->loginType = AccountInfo::kGuest;
          // Taken before hashing, as the credentials card has to show the password in readable
          // form; the stored record keeps only the hash.
          plain = account->password;
          hashPassword(*account);
          saveLoggedInAccount(account);
        }
        if (success) success(a);
        // Opened after the caller's callback, and only when the feature settings do not log guests
        // in automatically, so that the player can keep the name and password.
        if (account && !SdkConfig::shared().featureConfig()->guestAutoLogin) {
          auto t = strings();
          Dict card;
          card.set(k(t->keyName), Value(str(account->name)));
          card.set(k(t->keyPassword), Value(str(plain)));
          ApiHost::shared()->openCredentialsCard(card);
        }
      },
      failure);
}

namespace {

// Builds the login type together with a nested user dictionary. The keys are pointers into the
// string table, so the calling function has to hold that table until this returns.
Dict thirdParty(const Text& loginType, std::initializer_list<std::pair<const Text*, Text>> user) {
  auto t = strings();
  Dict u;
  for (const auto& [key, value] : user) u.set(k(*key), Value(str(value)));
  Dict third;
  third.set(k(t->keyLoginType), Value(str(loginType)));
  third.set(k(t->keyUser), Value(std::move(u)));
  return third;
}

Dict facebookParty(const Text& userId, const Text& token, const Text& authToken, const Text& nonce) {
  auto t = strings();
  return thirdParty(
      t->loginTypeFacebook,
      {{&t->keyId, userId}, {&t->keyToken, token}, {&t->keyAuthToken, authToken}, {&t->keyNonce, nonce}});
}

// The login type is a parameter because the partner login sends the same pair of id and token
// under its own type.
Dict vkParty(const Text& loginType, const Text& userId, const Text& token) {
  auto t = strings();
  return thirdParty(loginType, {{&t->keyId, userId}, {&t->keyToken, token}});
}

}  // namespace

// Shared by the third-party logins, which post to the guest path with an extra entry naming the
// outside account. `adjust` runs before hashing and saving, so whatever it sets ends up in the
// stored record.
void SdkApi::loginThroughGuestPath(Dict third, std::function<void(const AccountPtr&)> adjust, Success success,
                                   Failure failure) {
  Dict params = commonDictionary();
  params.set(k(strings()->keyThirdParty), Value(std::move(third)));
  send(
      pathFor(kPathGuestLogin), params,
      [adjust, success](const Dict& a) {
        if (auto account = accountFrom(a)) {
          adjust(account);
          hashPassword(*account);
          saveLoggedInAccount(account);
        }
        if (success) success(a);
      },
      failure);
}

// The lambda copies its arguments, since it runs when the answer arrives, long after the caller's
// references may have ended. The outside credentials are kept in the account along with the bound
// flag.
void SdkApi::facebookLoginRequest(const Text& userId, const Text& token, const Text& authToken,
                                  const Text& nonce, Success success, Failure failure) {
  loginThroughGuestPath(
      facebookParty(userId, token, authToken, nonce),
      [=](const AccountPtr& a) {
        a->facebookBound = true;
        a->facebookUserId = userId;
        a->facebookToken = token;
        a->facebookAuthToken = authToken;
        a->facebookNonce = nonce;
        a->loginType = AccountInfo::kFacebook;
      },
      std::move(success), std::move(failure));
}

void SdkApi::vkLoginRequest(const Text& userId, const Text& token, Success success, Failure failure) {
  loginThroughGuestPath(
      vkParty(strings()->loginTypeVk, userId, token),
      [=](const AccountPtr& a) {
        a->vkBound = true;
        a->vkUserId = userId;
        a->vkToken = token;
        a->loginType = AccountInfo::kVk;
      },
      std::move(success), std::move(failure));
}

// Only the login type is recorded; the partner's user id and token go to the server but are not
// written to the account here.
void SdkApi::partnerLoginRequest(const Text& userId, const Text& token, Success success, Failure failure) {
  loginThroughGuestPath(
      vkParty(strings()->loginTypePartner, userId, token),
      [](const AccountPtr& a) { a->loginType = AccountInfo::kPartner; }, std::move(success),
      std::move(failure));
}

// ---- account changes ----

namespace {
// For changes to an account that is already logged in: unlike saveLoggedInAccount() it leaves the
// last login time and the login type alone.
void storeCurrent(const AccountPtr& account) {
  AccountStore::setCurrent(account);
  AccountStore::saveAccount(account);
}
}  // namespace

void SdkApi::bindFacebookRequest(const Text& userId, const Text& token, const Text& authToken,
                                 const Text& nonce, Success success, Failure failure) {
  Dict params = commonDictionary();
  params.set(k(strings()->keyThirdParty), Value(facebookParty(userId, token, authToken, nonce)));
  send(
      path(&ApiPathTable::pathBindFacebook), params,
      [=](const Dict& a) {
        // The fields go into the account that is current when the answer arrives. Its login type
        // stays, so a guest who binds Facebook is still recorded as a guest.
        if (auto current = AccountStore::current()) {
          current->facebookBound = true;
          current->facebookUserId = userId;
          current->facebookToken = token;
          current->facebookAuthToken = authToken;
          current->facebookNonce = nonce;
          storeCurrent(current);
        }
        if (success) success(a);
      },
      failure);
}

// Works like the Facebook binding, with only an id and a token to send and keep.
void SdkApi::bindVkRequest(const Text& userId, const Text& token, Success success, Failure failure) {
  Dict params = commonDictionary();
  params.set(k(strings()->keyThirdParty), Value(vkParty(strings()->loginTypeVk, userId, token)));
  send(
      path(&ApiPathTable::pathBindVk), params,
      [=](const Dict& a) {
        if (auto current = AccountStore::current()) {
          current->vkBound = true;
          current->vkUserId = userId;
          current->vkToken = token;
          storeCurrent(current);
        }
        if (success) success(a);
      },
      failure);
}

void SdkApi::refreshToken(Success success, Failure failure) {
  send(
      pathFor(kPathRefreshToken), commonDictionary(),
      [success](const Dict& a) {
        auto current = AccountStore::current();
        auto answered = accountFrom(a);
        if (current && answered) {
          // Only the token is taken from the answer; the rest of the current record, such as its
          // password hash and bound accounts, stays. Saving it also renews the last login time.
          current->token = answered->token;
          saveLoggedInAccount(current);
        }
        if (success) success(a);
      },
      failure);
}

void SdkApi::sendCode(const std::string& codeType, const std::string& phone, const std::string& areaCode,
                      Success success, Failure failure) {
  auto t = strings();
  Dict params = commonDictionary();
  params.set(k(t->keyCodeType), Value(codeType));
  params.set(k(t->keyPhone), Value(phone));
  params.set(k(t->keyAreaCode), Value(areaCode));
  send(path(&ApiPathTable::pathSendCode), params, std::move(success), std::move(failure));
}

void SdkApi::phoneLogin(const std::string& phone, const std::string& code, const std::string& areaCode,
                        const Text& accountName, Success success, Failure failure) {
  auto t = strings();
  Dict params = commonDictionary();
  params.set(k(t->keyPhone), Value(phone));
  params.set(k(t->keyVerifyCode), Value(code));
  params.set(k(t->keyAreaCode), Value(areaCode));
  // Left out when absent or empty, so the request then names no particular account.
  if (accountName && !accountName->empty()) params.set(k(t->keyName), Value(*accountName));
  send(
      pathFor(kPathPhoneLogin), params,
      [phone, success](const Dict& a) {
        // A phone with several linked accounts: the player picks one first, nothing is kept yet.
        if (auto account = accountFrom(a); account && account->linkedAccounts.items().empty()) {
          // The phone number comes from the request. The password in the answer is hashed before
          // saving, as for a guest.
          account->loginType = AccountInfo::kPhone;
          account->phone = phone;
          hashPassword(*account);
          saveLoggedInAccount(account);
        }
        if (success) success(a);
      },
      failure);
}

void SdkApi::resetPassword(const std::string& phone, const std::string& code, const std::string& areaCode,
                           const std::string& newPasswordHash, Success success, Failure failure) {
  auto t = strings();
  Dict params = commonDictionary();
  params.set(k(t->keyPhone), Value(phone));
  params.set(k(t->keyVerifyCode), Value(code));
  params.set(k(t->keyNewPassword), Value(newPasswordHash));
  params.set(k(t->keyAreaCode), Value(areaCode));
  send(
      path(&ApiPathTable::pathResetPassword), params,
      [newPasswordHash, success](const Dict& a) {
        auto t = strings();
        if (auto name = a[k(t->keyUser)][k(t->keyAccountName)].text())
          if (auto saved = AccountStore::findByName(*name)) {
            // Updates the saved record of the account named in the answer, so that it does not
            // keep the old hash. Nobody is logged in by this, and a name not saved on this device
            // changes nothing.
            saved->password = newPasswordHash;
            AccountStore::saveAccount(saved);
          }
        if (success) success(a);
      },
      failure);
}

void SdkApi::changePassword(const std::string& oldPasswordHash, const std::string& newPasswordHash,
                            Success success, Failure failure) {
  auto t = strings();
  Dict params = commonDictionary();
  params.set(k(t->keyOldPassword), Value(oldPasswordHash));
  params.set(k(t->keyNewPassword), Value(newPasswordHash));
  send(
      path(&ApiPathTable::pathChangePassword), params,
      [newPasswordHash, success](const Dict& a) {
        if (auto current = AccountStore::current()) {
          // The stored hash has to follow the change, because handleReloginRequired() sends it to
          // log in again; the old one would be out of date.
          current->password = newPasswordHash;
          storeCurrent(current);
        }
        if (success) {
          success(a);
          // A separate instance makes this follow-up call. It needs no callbacks, as
          // refreshToken() stores the new token itself.
          SdkApi::make()->refreshToken(nullptr, nullptr);
        }
      },
      failure);
}

void SdkApi::bindPhone(const std::string& phone, const std::string& code, const std::string& areaCode,
                       Success success, Failure failure) {
  auto t = strings();
  Dict params = commonDictionary();
  params.set(k(t->keyPhone), Value(phone));
  params.set(k(t->keyVerifyCode), Value(code));
  params.set(k(t->keyAreaCode), Value(areaCode));
  // Nothing is written to the local account here; the answer goes straight to the caller.
  send(path(&ApiPathTable::pathBindPhone), params, std::move(success), std::move(failure));
}

// ---- orders, reports, events ----

void SdkApi::createOrder(bool web, const Dict& params, Success success, Failure failure) {
  // The parameters are sent as given, without commonDictionary(), so the caller has to supply the
  // identity fields if the server needs them. The same holds for the receipt check and the role
  // report.
  send(path(web ? &ApiPathTable::pathCreateOrderWeb : &ApiPathTable::pathCreateOrder), params,
       std::move(success), std::move(failure));
}

void SdkApi::verifyReceipt(const Dict& params, Success success, Failure failure) {
  send(path(&ApiPathTable::pathVerifyReceipt), params, std::move(success), std::move(failure));
}

// Asks again until the state is other than 0 or the tries run out. With maxTries 3 and tryNumber 1
// it sends at most three requests, and the third answer goes to `success` even if the state is
// still 0, so the caller must check it. A failed request ends the polling at once.
void SdkApi::queryOrderState(bool web, const std::string& orderId, int maxTries, int tryNumber,
                             Success success, Failure failure) {
  auto t = strings();
  Dict data;
  data.set(k(t->keyId), Value(orderId));
  Dict params;
  params.set(k(t->keyAnswerData), Value(std::move(data)));
  // Keeps the instance alive between tries, when the posted task may be its only owner.
  auto self = std::static_pointer_cast<SdkApi>(shared_from_this());
  send(
      path(web ? &ApiPathTable::pathOrderStateWeb : &ApiPathTable::pathOrderState), params,
      [self, web, orderId, maxTries, tryNumber, success, failure](const Dict& a) {
        if (orderStateOf(a) != 0 || tryNumber >= maxTries) {
          if (success) success(a);
          return;
        }
        platform::MainLoop::shared().postAfter(kOrderStateInterval, [=] {
          self->queryOrderState(web, orderId, maxTries, tryNumber + 1, success, failure);
        });
      },
      failure);
}

void SdkApi::reportRoleRequest(const Dict& params, Success success, Failure failure) {
  send(path(&ApiPathTable::pathReportRole), params, std::move(success), std::move(failure));
}

void SdkApi::reportAttribution(const Dict& data) {
  Dict params = commonDictionary();
  params.set(k(strings()->keyAttribution), Value(data));
  // Sent without callbacks: neither the answer nor a failure is reported to anyone.
  send(path(&ApiPathTable::pathAttribution), params, nullptr, nullptr);
}

void SdkApi::sendEventRequest(const Text& type, const Text& content) {
  auto t = strings();
  // Despite its name this is a dictionary, holding one event under the result-list key.
  Dict list;
  list.set(k(t->keyEventType), Value(str(type)));
  list.set(k(t->keyEventContent), Value(str(content)));
  Dict params = commonDictionary();
  params.set(k(t->keyResultList), Value(std::move(list)));
  send(path(&ApiPathTable::pathServerEvent), params, nullptr, nullptr);
}

void SdkApi::serverTextRequest(const Text& textA, const Text& textB, const std::optional<List>& textList,
                               Success success, Failure failure) {
  auto t = strings();
  Dict list;
  list.set(k(t->keyTextA), Value(str(textA)));
  list.set(k(t->keyTextB), Value(str(textB)));
  // An absent list is sent as an empty one, so the key is present in each request.
  list.set(k(t->keyTextList), Value(textList.value_or(List())));
  Dict params = commonDictionary();
  params.set(k(t->keyResultList), Value(std::move(list)));
  send(path(&ApiPathTable::pathServerText), params, std::move(success), std::move(failure));
}

// Retries every failure except the server's refusal, and unlike initialisation does so even when
// the network is not reachable. `refused` therefore runs for that one code only; other errors show
// only as a longer wait.
void SdkApi::fetchPushConfig(Success success, Failure refused) {
  auto self = std::static_pointer_cast<SdkApi>(shared_from_this());
  send(
      path(&ApiPathTable::pathPushConfig), Dict(),
      [success](const Dict& a) {
        // A later fetch that fails starts again from the shortest delay.
        state().push.reset();
        if (success) success(a);
      },
      [self, success, refused](const Error& e) {
        if (e.code == strings()->serverRefusalCode) {  // the server said no: give up
          if (refused) refused(e);
          return;
        }
        platform::MainLoop::shared().postAfter(
            state().push.take(), [self, success, refused] { self->fetchPushConfig(success, refused); });
      });
}

void SdkApi::deleteAccount(Success success, Failure failure) {
  // Only asks the server; removing the account from the local store is left to the caller.
  send(path(&ApiPathTable::pathDeleteAccount), commonDictionary(), std::move(success), std::move(failure));
}

// ---- log in again ----

void SdkApi::handleReloginRequired(const std::string& url, const Dict& params, Success success,
                                   Failure failure) {
  // Logs in with the current account's stored name and password hash, then repeats the refused
  // request. Without a current account both are empty and the server decides on the login.
  auto current = AccountStore::current();
  std::string name = current ? str(current->name) : std::string();
  std::string password = current ? str(current->password) : std::string();
  // A second instance does the login, so lastUrl() of this one still names the refused request in
  // the comparison below.
  auto relogin = SdkApi::make();
  // The refused request was the token refresh itself: the login's answer is the caller's.
  if (lastUrl() == pathFor(kPathRefreshToken)) {
    relogin->loginByName(name, password, std::move(success), std::move(failure));
    return;
  }
  // The refused call is sent again with its original parameters once the login has stored the
  // account with its new token. The caller's callbacks then belong to that second sending, so it
  // does not see the login in between.
  auto self = std::static_pointer_cast<SdkApi>(shared_from_this());
  relogin->loginByName(
      name, password,
      [self, url, params, success, failure](const Dict&) { self->send(url, params, success, failure); },
      [failure](const Error& e) {
        // A refusal means the stored credentials no longer work, so the player is logged out and
        // shown the server's message. `failure` does not run in this case; it gets the other login
        // errors, such as a lost connection.
        if (e.code == strings()->serverRefusalCode) {
          ApiHost::shared()->logout();
          ApiHost::shared()->showAlert(str(SdkConfig::shared().localizedTexts()->txtLoginFailedTitle),
                                       e.message);
          return;
        }
        if (failure) failure(e);
      });
}

}  // namespace sdk
