// The records of the runtime configuration: the sections of the init answer (features with their
// nested records, the login methods derived from them, the server path table, the server's
// self-description and the outside services' keys). Each is filled by the generic mapping
// through its key map, a dictionary entry of the string table.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sdk/resources/record.h"

namespace sdk {

struct LoginMethod : RecordOf<LoginMethod> {
  static constexpr const char* kTypeName = "LoginMethod";
  static constexpr const char* kKeyMapEntry = "keyMapLoginMethod";
  bool enabled = false;
  Text methodId;
  Text icon;
  Text titleColor;
  Text title;
  static void describe(Fields<LoginMethod>& f);
};

struct FloatingBallConfig : RecordOf<FloatingBallConfig> {
  static constexpr const char* kTypeName = "FloatingBallConfig";
  static constexpr const char* kKeyMapEntry = "keyMapFloatingBallConfig";
  bool enabled = false;
  Text icon;
  static void describe(Fields<FloatingBallConfig>& f);
};

// Colour texts; each one present replaces the UI table colour of the same name.
struct ThemeColors : RecordOf<ThemeColors> {
  static constexpr const char* kTypeName = "ThemeColors";
  static constexpr const char* kKeyMapEntry = "keyMapThemeColors";
  Text pageBackgroundColor;
  Text primaryColor;
  Text navButtonColor;
  static void describe(Fields<ThemeColors>& f);
};

struct SocialIds : RecordOf<SocialIds> {
  static constexpr const char* kTypeName = "SocialIds";
  Text facebookPageId;
  Text vkCommunityId;
  Text contactA;
  Text contactB;
  Text supportUrl;
  Text documentLinkA;
  Text documentLinkB;
  static void describe(Fields<SocialIds>& f);
};

struct ServiceLinks : RecordOf<ServiceLinks> {
  static constexpr const char* kTypeName = "ServiceLinks";
  Text userCenterUrl;
  double panelSize = 0;
  Text panelColor;  // hexadecimal colour text
  static void describe(Fields<ServiceLinks>& f);
};

struct FeatureConfig : RecordOf<FeatureConfig> {
  static constexpr const char* kTypeName = "FeatureConfig";
  static constexpr const char* kKeyMapEntry = "keyMapFeatureConfig";
  bool guestAutoLogin = false;
  bool logEnabled = false;
  bool facebookEnabled = false;
  bool appsFlyerEnabled = false;
  bool firebaseEnabled = false;
  bool extraAnalyticsEnabled = false;
  bool accountCreationHidden = false;
  Text logoUrl;
  DictValue loginMethodTable;  // login-method type → object
  std::shared_ptr<ThemeColors> themeColors;
  std::shared_ptr<FloatingBallConfig> floatingBall;
  std::shared_ptr<SocialIds> socialIds;
  std::shared_ptr<ServiceLinks> serviceLinks;
  static void describe(Fields<FeatureConfig>& f);

  // The enabled entries of loginMethodTable as records, each carrying its type under the
  // string table's keyLoginMethodType; computed on first read and kept. Their order is the
  // table's, which the data does not fix.
  std::vector<std::shared_ptr<LoginMethod>> loginMethods() const;

 private:
  // Copies of the record compute their own list.
  struct Cache {
    Cache() = default;
    Cache(const Cache&) {}
    Cache& operator=(const Cache&) { return *this; }
    std::mutex mutex;
    std::optional<std::vector<std::shared_ptr<LoginMethod>>> methods;
  };
  mutable Cache cache_;
};

// The server's operation URLs from the init answer.
struct ApiPathTable : RecordOf<ApiPathTable> {
  static constexpr const char* kTypeName = "ApiPathTable";
  static constexpr const char* kKeyMapEntry = "keyMapApiPaths";
  Text pathGuestLogin;
  Text pathRegister;
  Text pathLogin;
  Text pathPhoneLogin;
  Text pathRefreshToken;
  Text pathBindFacebook;
  Text pathBindVk;
  Text pathBindPhone;
  Text pathSendCode;
  Text pathResetPassword;
  Text pathChangePassword;
  Text pathCreateOrder;
  Text pathCreateOrderWeb;
  Text pathVerifyReceipt;
  Text pathOrderState;
  Text pathOrderStateWeb;
  Text pathReportRole;
  Text pathAttribution;
  Text pathServerEvent;
  Text pathServerText;
  Text pathPushConfig;
  Text pathDeleteAccount;
  static void describe(Fields<ApiPathTable>& f);
};

// The server's self-description from the init answer; shown on the diagnostics page only.
struct ServerInfo : RecordOf<ServerInfo> {
  static constexpr const char* kTypeName = "ServerInfo";
  static constexpr const char* kKeyMapEntry = "keyMapServerInfo";
  Text serverInfoA;
  Text serverInfoB;
  Text serverTime;
  Text serverVersion;
  static void describe(Fields<ServerInfo>& f);
};

// Keys and event names of the outside services (attribution, analytics, social sign-in, ads,
// the partner channel), from the init answer. The integration manager reads them; the
// configuration holds them so that the answer can be stored before any service starts.
struct IntegrationKeys : RecordOf<IntegrationKeys> {
  static constexpr const char* kTypeName = "IntegrationKeys";
  static constexpr const char* kKeyMapEntry = "integrationKeysKeyMap";
  Text extraRegisterToken;  // extra analytics: event tokens, app token, second start value
  Text extraLoginToken;
  Text extraCheckoutToken;
  Text extraPurchaseToken;
  Text extraAppToken;
  Text extraStartValue;
  Text appsFlyerDevKey;
  Text appsFlyerAppId;  // the store's application id
  Text appsFlyerCheckoutEvent;
  Text appsFlyerStartEvent;  // logged once its start succeeded
  Text appsFlyerPurchaseEvent;
  Text firebaseCheckoutEvent;
  Text firebaseStartEvent;
  Text firebasePurchaseEvent;
  Text facebookCheckoutEvent;
  Text facebookPurchaseSwitch;  // not blank: Facebook receives purchase events
  Text vkClientId;
  Text vkClientSecret;
  Text adSdkKey;
  Text adUnitId;     // the rewarded-ad unit
  Text partnerCode;  // handed to the partner plug-in; not blank turns the partner channel on
  static void describe(Fields<IntegrationKeys>& f);
};

}  // namespace sdk
