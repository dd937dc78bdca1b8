#!/usr/bin/env python3
"""Writes the sample deployment (bundle/) and a second bundle with other keys, codes and paths
(tests/fixtures/bundle-alt/) that tests use to prove nothing depends on the sample's values.

Run from anywhere: python3 tools/sdk-bundle/make_sample_bundles.py
The alternative bundle stores its string table scrambled (16 key bytes, then data XOR key),
written here independently of the C++ codec so tests can read one against the other.
"""
import json
import os
import struct
import sys
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

STRING_FILE = "SdkStrings.json"

# Server paths, relative to the sandbox's base URL (the init answer hands out full URLs).
PATHS = {
    "pathGuestLogin": "/sdk/v1/login/guest", "pathRegister": "/sdk/v1/account/register",
    "pathLogin": "/sdk/v1/login/name", "pathPhoneLogin": "/sdk/v1/login/phone",
    "pathRefreshToken": "/sdk/v1/login/refresh", "pathBindFacebook": "/sdk/v1/bind/facebook",
    "pathBindVk": "/sdk/v1/bind/vk", "pathBindPhone": "/sdk/v1/bind/phone",
    "pathSendCode": "/sdk/v1/code/send", "pathResetPassword": "/sdk/v1/password/reset",
    "pathChangePassword": "/sdk/v1/password/change", "pathCreateOrder": "/sdk/v1/order/create",
    "pathCreateOrderWeb": "/sdk/v1/order/create-web", "pathVerifyReceipt": "/sdk/v1/order/verify",
    "pathOrderState": "/sdk/v1/order/state", "pathOrderStateWeb": "/sdk/v1/order/state-web",
    "pathReportRole": "/sdk/v1/role/report", "pathAttribution": "/sdk/v1/attribution",
    "pathServerEvent": "/sdk/v1/event", "pathServerText": "/sdk/v1/text",
    "pathPushConfig": "/sdk/v1/push/config", "pathDeleteAccount": "/sdk/v1/account/delete",
}

# JSON keys (the alternative bundle renames every one except the three the bridge reads).
KEYS = {
    "keyNoticeList": "notices", "keyLoginNoticeUrl": "loginNoticeUrl", "keyResultList": "list",
    "keyAdUserId": "userId", "keyAdTag": "tag",
    "keyLoginMethodType": "type", "keyLoginMethodEnabled": "enabled",
    "keyTimestamp": "ts", "keyUser": "user", "keyToken": "token", "keyId": "id",
    "keyCode": "code", "keyMessage": "msg", "keyUrl": "url", "keyPrompt": "prompt",
    "keyApiPaths": "api", "keyFeatureConfig": "config", "keyServerInfo": "server",
    "keyIntegrationKeys": "thirdKeys", "keySignKey": "signKey", "keyDevice": "device",
    "keyAccountName": "name", "keyAnswerData": "data", "keyOrderState": "state",
    "keyName": "account", "keyPassword": "password", "keyThirdParty": "third",
    "keyLoginType": "loginType", "keyAuthToken": "authToken", "keyNonce": "nonce",
    "keyPhone": "phone", "keyAreaCode": "areaCode", "keyCodeType": "codeType",
    "keyVerifyCode": "verifyCode", "keyNewPassword": "newPassword",
    "keyOldPassword": "oldPassword", "keyExtra": "extra", "keyAttribution": "attribution",
    "keyEventType": "eventType", "keyEventContent": "eventContent", "keyTextA": "textA",
    "keyTextB": "textB", "keyTextList": "textList",
    "keyCurrentAccount": "sdk.currentAccount", "keySavedAccounts": "sdk.savedAccounts",
    "keyUserInfo": "userInfo", "keyQueryLink": "link", "keyQueryImage": "image",
    "keyQueryNoticeKind": "kind",
    "keyPushConfig": "push", "keyPushTopic": "topic", "keyPushQos": "qos",
    "keyPushTopicType": "topicType", "keyPushType": "type", "keyPushButtonTitle": "title",
    "keyPushButtonAction": "action", "keyPushActionType": "actionType",
    "keyPushActionLink": "actionLink",
    "keyPayloadPrice": "price", "keyPayloadOrderId": "orderId", "keyPayloadUserId": "userId",
    "keyPayloadCurrency": "currency", "keyOrderProductId": "productId",
    "keyOrderPayload": "payload", "keyOrderStatus": "status", "keyOrderDate": "date",
}
# Kept in the alternative bundle too: keyId, keyAccountName and keyToken are the keys of the
# account dictionary that the game bridge reads under the literal "id", "name" and "token" (so a
# deployment must give them exactly these texts, see docs/bundle.md); "accounts" is the literal
# key of linked accounts inside the account object.
FIXED_KEYS = {"id", "name", "token", "accounts"}

# Key maps: field name → key path. Values name JSON keys, so the alternative bundle renames them
# the same way as KEYS (dotted paths part by part).
KEY_MAPS = {
    "keyMapFeatureConfig": {"guestAutoLogin": "guest_auto_login", "logEnabled": "log_enabled",
                            "facebookEnabled": "fb_enabled", "appsFlyerEnabled": "af_enabled",
                            "firebaseEnabled": "fa_enabled", "extraAnalyticsEnabled": "extra_enabled",
                            "accountCreationHidden": "hide_register", "logoUrl": "logo",
                            "loginMethodTable": "login_methods", "themeColors": "colors",
                            "floatingBall": "ball", "socialIds": "social", "serviceLinks": "links"},
    # loginMethods writes each method's type and reads its switch under these two entries, so
    # the record must read them there too.
    "keyMapLoginMethod": {"methodId": KEYS["keyLoginMethodType"],
                          "enabled": KEYS["keyLoginMethodEnabled"], "titleColor": "title_color"},
    "keyMapFloatingBallConfig": {"enabled": "show", "icon": "icon"},
    "keyMapThemeColors": {"pageBackgroundColor": "bg", "primaryColor": "primary",
                          "navButtonColor": "nav"},
    "keyMapStartupNotice": {"kindName": "type", "link": "url", "message": "content",
                            "forced": "force"},
    "keyMapApiPaths": {k: k[4].lower() + k[5:] for k in PATHS},
    "keyMapAccountInfo": {"userId": "id", "name": "name", "token": "token",
                          "lastLoginTime": "last_login", "loginType": "login_type",
                          "isNewAccount": "is_new", "facebookBound": "fb_bound",
                          "vkBound": "vk_bound", "linkedAccounts": "accounts"},
    "keyMapServerInfo": {"serverInfoA": "info_a", "serverInfoB": "info_b",
                         "serverTime": "time", "serverVersion": "version"},
    "keyMapCommonParams": {"appKey": "app_key", "appName": "app_name", "bundleId": "bundle_id",
                           "appVersion": "app_version", "deviceId": "device.id",
                           "sdkName": "sdk_name", "sdkVersion": "sdk_version",
                           "sdkConstA": "platform", "sdkConstB": "channel",
                           "sdkScheme": "scheme"},
    "keyMapDeviceInfo": {"deviceName": "device_name", "deviceModel": "model",
                         "osName": "os", "osVersion": "os_version", "containerId": "container",
                         "networkType": "network", "screenScale": "scale",
                         "launchUrl": "launch_url", "hasSim": "has_sim",
                         "attributionId": "af_id", "analyticsInstanceId": "fa_id"},
    "payRequestKeyMap": {"gameOrderId": "game_order_id", "productId": "product_id",
                         "productDesc": "product_desc", "zoneId": "zone_id",
                         "extraInfo": "extra_info", "roleId": "role_id",
                         "roleName": "role_name", "roleLevel": "role_level",
                         "serverOrderId": "order_id"},
    "roleInfoKeyMap": {"zoneName": "zone_name", "zoneId": "zone_id", "roleId": "role_id",
                       "roleName": "role_name", "roleLevel": "role_level",
                       "roleExtra": "role_extra"},
    "orderResultKeyMap": {"showChannelPage": "show_channels", "serverOrderId": "order_id",
                          "pageText": "page_text", "headerText": "header",
                          "promoText": "promo"},
    "payChannelKeyMap": {"channelName": "name", "iconUrl": "icon", "channelType": "type",
                         "payLink": "link", "badgeText": "badge", "showsHeader": "show_header",
                         "headerText": "header", "promoText": "promo"},
    "verifyRecordKeyMap": {"serverOrderId": "order_id", "transactionId": "transaction_id",
                           "productId": "product_id"},
    "integrationKeysKeyMap": {"appsFlyerDevKey": "af_dev_key", "appsFlyerAppId": "af_app_id",
                              "vkClientId": "vk_client_id", "adSdkKey": "ad_key",
                              "adUnitId": "ad_unit", "partnerCode": "partner_code"},
    "keyMapPushConfig": {"userName": "username", "clientId": "client_id",
                         "keepAlive": "keepalive"},
    "keyMapPushMessage": {"webAction": "web_action", "textColor": "color",
                          "backgroundColor": "bg_color", "repeatCount": "repeat",
                          "reconnectDelay": "reconnect", "offsetY": "offset_y",
                          "fontSize": "font_size", "backgroundAlpha": "bg_alpha"},
    "countryKeyMap": {"name": "name", "regionCode": "code", "dialCode": "dial"},
}

ACTIONS = ["actOpenPasswordPage", "actOpenCodePage", "actConfirmLogout", "actLogout",
           "actOpenLink", "actOpenUserCenter", "actCloseAllPages", "actResetPurchases",
           "actSendUserInfo", "actDeleteAccount", "actSendUserCenterUrl", "actSendToken",
           "actOpenNotice", "actSaveScreenshot", "actCloseTopPage", "actCloseTopPage2",
           "actShareFacebook", "actOpenFacebookPage", "actBindFacebook", "actFriendFinder"]


def sample_table():
    t = {
        # bundle files and languages
        "supportedLanguages": "en,ru,tr",
        "fileLocalizedTexts": "LocalizedTexts.json",
        "fileListTable": "Countries.json",
        # core entry points
        "sdkSchemePrefix": "vlmsdk",
        "fmtUserCenterParam": "&param=%@",
        "fmtErrorWithCode": "%@ (%ld)",
        "partnerLoginType": "partner",
        "partnerPayMarker": "partner",
        # core: one line for each step of start-up, login, account operations, payment and
        # role reports, so a support agent can follow a session in the device log
        "logCoreLaunch": "Launch, URL %@", "logCoreOpenUrl": "Opening URL %@",
        "logCoreNetworkType": "Network path: %@",
        "logCoreInitSkipped": "Init not sent: init state %ld", "logCoreInitStart": "Init started",
        "logCoreInitDone": "Init done", "logCoreInitFailed": "Init failed: %@",
        "logCoreResumeLogin": "Init done: the login asked for earlier starts",
        "logCoreLoginStopped": "Init done: the service is stopped, the login asked for earlier ends",
        "logCoreLogin": "Login asked", "logCoreLoginBusy": "Login already running",
        "logCoreLoginAgain": "Already logged in: the game hears the account again",
        "logCoreLoginStart": "Login started", "logCoreLoginWaitsForInit": "Login waits for init",
        "logCoreNoLoginMethod": "No login method is enabled: no login page",
        "logCoreLoggedIn": "Logged in", "logCoreLogout": "Logout",
        "logCoreGuestLoginFromPage": "Guest login from the login page",
        "logCoreSocialLoginFromPage": "Social login from the login page: %@",
        "logCoreRegisterFromPage": "Register from the login page",
        "logCoreLoginFromPage": "Account login from the login page",
        "logCoreSwitchAccount": "Switching to a saved account",
        "logCoreDeleteSavedAccount": "Deleting a saved account",
        "logCoreRequestCode": "Verification code requested",
        "logCorePhoneLoginFromPage": "Phone login from the login page",
        "logCoreLinkedAccountLogin": "Login with an account linked to the phone",
        "logCoreResetPassword": "Password reset by phone", "logCoreChangePassword": "Password change",
        "logCoreBindPhone": "Phone binding",
        "logCorePay": "Payment asked", "logCorePaySucceeded": "Payment succeeded",
        "logCorePayFailed": "Payment failed: %@", "logCorePayCancelled": "Payment cancelled",
        "logCoreReportRole": "Role report asked", "logCoreRoleReported": "Role reported",
        "logCoreRoleReportFailed": "Role report failed",
        "logNoticeText": "Notice: log only", "logNoticeStopService": "Notice: service stopped, page %@",
        "logNoticePage": "Notice: page %@", "logNoticeBindPhone": "Notice: phone binding, forced %@",
        "logNoticePush": "Notice: push channel starts",
        # configuration
        "appKeyDefault": "sandbox-app-key-0001",
        "appKey": "sandbox-app-key-0001",
        # data codec: the bound on inflated bodies (32 MiB)
        "maxInflatedBytes": 33554432,
        # start-up
        "initAlertErrorCode": 1000,
        # envelope
        "fmtSignQuery": "?sign=%@",
        "httpMethod": "POST",
        "httpHeader1Name": "Content-Type", "httpHeader1Value": "application/octet-stream",
        "httpHeader2Name": "X-Sdk-Encoding", "httpHeader2Value": "gzip-scrambled",
        "codeSuccess": "0", "codeError": "1", "codeRedirect": "302", "codeRelogin": "401",
        "errorDomainServer": "SdkServer",
        "serverRefusalCode": 1000,
        "logRequest": "Request %@\n%@",
        "logResponse": "Response %@\n%@",
        "logRequestFailed": "Request failed %@: %@",
        "logMaskText": "******",
        # server API
        "initHost": "sdk.sandbox.test",
        "fmtInitUrl": "https://%@/sdk/v1/init",
        "loginTypeFacebook": "facebook", "loginTypeVk": "vk", "loginTypePartner": "partner",
        # device and application information
        "sdkVersion": "3.2.0", "sdkConstA": "ios", "sdkConstB": "1",
        "deviceOsName": "iOS", "defaultsLanguagesKey": "AppleLanguages",
        "orientationPortrait": "portrait", "orientationLandscape": "landscape",
        "attStatusNotDetermined": "not determined", "attStatusRestricted": "restricted",
        "attStatusDenied": "denied", "attStatusAuthorized": "authorized",
        "attStatusUnsupported": "unsupported", "fmtAttStatusOther": "unknown (%ld)",
        # payments
        "iapChannelMarker": "iap", "webPayMarker": "web",
        "logPayVerifyStart": "Verifying transaction %@",
        "logPayOrderFromRequest": "Order id from the current request",
        "logPayOrderFromRecord": "Order id from the stored record",
        "logPayNoOrderId": "No order id for transaction %@",
        "logPayRequestOrderId": "Current request takes order id %@",
        "logPayRequestCreated": "Request made for order %@",
        "logPayVerifyMissingOrder": "Verification without an order id",
        "logPayVerifyMissingReceipt": "Verification without a receipt",
        "logPayVerifyAttempt": "Verifying order %@, attempt %ld of %ld",
        "logPayVerifySent": "Receipt of order %@ accepted",
        "logPayVerifyFailed": "Verification of order %@ failed: %@",
        "logPayVerifyRetry": "Retrying order %@, attempt %ld of %ld",
        "logPayVerifyGaveUp": "Gave up verifying order %@",
        # purchase engine
        "iapErrorDomain": "SdkIapError",
        "logIapStoredOrder": "Stored order %ld of %ld, status %ld: %@",
        "logIapProductsReceived": "Products answer received",
        "logIapProductCount": "%ld products",
        "logIapProductTitle": "Product title: %@", "logIapProductDescription": "Product description: %@",
        "logIapProductPrice": "Product price: %@", "logIapProductId": "Product id: %@",
        "logIapProductCurrency": "Product currency: %@ %@",
        "logIapPaymentAdded": "Payment added for %@: %@",
        "logIapPurchasing": "Purchasing %@: %@", "logIapNoPayload": "Payment without order data",
        "logIapNoTransactionId": "Transaction without identifier",
        "logIapPurchased": "Purchased %@: %@ (state %ld)", "logIapFailed": "Payment failed %@: %@ %@",
        "logIapDeferred": "Payment deferred", "logIapVerifyResult": "Verification result %ld: %@",
        "logIapFinishing": "Finishing transaction of %@",
        "logIapTransactionNotFound": "Transaction %@ not in the queue",
        "logIapReceiptRefreshed": "Receipt refreshed",
        "logIapReceiptRefreshFailed": "Receipt refresh failed: %@",
        # integration manager: adapter classes, first-lookup logs, dynamic calls
        "adapterFacebookClass": "FacebookAdapter", "adapterAppsFlyerClass": "AppsFlyerAdapter",
        "adapterFirebaseClass": "FirebaseAdapter", "adapterVkClass": "VkAdapter",
        "adapterAdsClass": "AdsAdapter", "adapterExtraAnalyticsClass": "ExtraAnalyticsAdapter",
        "adapterPartnerClass": "PartnerAdapter", "adapterLaunchClass": "LaunchAdapter",
        "fmtAdapterFound": "found, version %@", "txtAdapterMissing": "not in this build",
        "logFacebookAdapter": "Facebook adapter: %@", "logAppsFlyerAdapter": "AppsFlyer adapter: %@",
        "logFirebaseAdapter": "Firebase adapter: %@", "logVkAdapter": "VK adapter: %@",
        "logAdsAdapter": "Ads adapter: %@", "logExtraAnalyticsAdapter": "Extra analytics adapter: %@",
        "logPartnerAdapter": "Partner adapter: %@", "logLaunchAdapter": "Launch adapter: %@",
        "logDynamicCall": "Calling %@ %@",
        "logNoSignature": "%@ does not answer %@",
        "logArgCountMismatch": "Argument count mismatch: %ld expected, %ld given",
        # integration adapters: purchase content type; app link first, web address as fallback
        "contentTypeValue": "game_currency",
        "fmtFacebookProfileAppLink": "fb://profile/%@",
        "fmtFacebookProfileWebLink": "https://www.facebook.com/%@",
        "fmtVkClubAppLink": "vk://vk.com/club%@",
        "fmtVkClubWebLink": "https://vk.com/club%@",
        # web pages and script bridge
        "payHandlerName": "sdkPay", "userCenterHandlerName": "sdkUserCenter",
        "jsUserInfo": "window.onSdkUserInfo && window.onSdkUserInfo(%@);",
        "jsUserCenterUrl": "window.onSdkUserCenterUrl && window.onSdkUserCenterUrl('%@');",
        "jsToken": "window.onSdkToken && window.onSdkToken('%@');",
        "jsSaveResult": "window.onSdkSaveResult && window.onSdkSaveResult(%@);",
        "noticeKindValue": "notice",
        "logScriptAction": "Script action %@",
        # push messages
        "pushTypeBall": "ball", "pushTypeMarquee": "marquee", "pushTypeAlert": "alert",
        "pushTypeNotice": "notice", "pushTypeWeb": "web", "pushTypeReconnect": "reconnect",
        "pushTypeReview": "review", "pushWebOpen": "open", "pushTagExit": "exit",
        "pushActionOpenLink": "openLink", "logPushMessage": "Push message %@",
        # logging
        "fmtLogLine": "%@ %@ [%@:%@] %@",
        "fmtConsoleLine": "%@ %@ %@",
        "fmtLogDate": "yyyy-MM-dd HH:mm:ss.SSS",
        "fmtLogFileName": "yyyy-MM-dd'.log'",
        "fmtLogQueueLabel": "sdk.log.%@",
        "fmtLogFileHeader": "===== %@ =====\n",
        "fmtPrettyDate": "yyyy-MM-dd HH:mm:ss",
        "fmtItemCount": "%lu items", "fmtDataLength": "<%lu bytes>",
        "fmtBinaryBody": "<binary body, %lu bytes>", "fmtLongBodyLabel": "Body (%lu characters):",
        "txtNull": "null", "txtEllipsis": "...", "txtNoHeaders": "(no headers)",
        "txtBodyLabel": "Body:", "txtNoError": "(no error)", "txtErrorCodeLabel": "Code:",
        "txtErrorDescLabel": "Description:", "txtUserInfoLabel": "User info:",
    }
    for lvl, name, marker in [("31", "ERROR", "[E]"), ("15", "WARN", "[W]"), ("7", "INFO", "[I]"),
                              ("3", "DEBUG", "[D]"), ("1", "VERBOSE", "[V]"), ("All", "ALL", "[*]")]:
        t["logLevelName" + lvl] = name
        t["logLevelMarker" + lvl] = marker
    for i, kind in enumerate(["log", "exit", "update", "stop", "page", "none5", "bindPhone",
                              "none7", "push"]):
        t["noticeKindName%d" % i] = kind
    for a in ACTIONS:
        t[a] = a[3].lower() + a[4:]
    t.update(KEYS)
    t.update(PATHS)
    t.update({k: dict(v) for k, v in KEY_MAPS.items()})
    t.update(sample_ui_theme())
    t.update(SAMPLE_ICON_NAMES)
    t.update(service_theme(t))
    return t


def alt_key(k):
    if k in FIXED_KEYS:
        return k
    return "x" + k[0].upper() + k[1:]


def alt_table():
    t = sample_table()
    t["supportedLanguages"] = "en,ru,tr"
    t["fileLocalizedTexts"] = "texts-v2.json"
    t["fileListTable"] = "country-list.json"
    t["sdkSchemePrefix"] = "altsdk"
    t["codeSuccess"], t["codeError"], t["codeRedirect"], t["codeRelogin"] = "200", "500", "307", "419"
    t["serverRefusalCode"] = 4242
    t["maxInflatedBytes"] = 16777216
    t["initAlertErrorCode"] = 4242
    t["errorDomainServer"] = "AltServer"
    t["fmtSignQuery"] = "&s=%@"
    t["fmtInitUrl"] = "https://%@/alt/start?x=1"
    t["appKeyDefault"] = t["appKey"] = "alt-app-key-77"
    t["httpHeader2Name"], t["httpHeader2Value"] = "X-Alt-Body", "packed"
    for k in KEYS:
        t[k] = ".".join(alt_key(p) for p in KEYS[k].split("."))
    for k, v in PATHS.items():
        t[k] = "/alt" + v.replace("/sdk/v1", "").replace("/", "_", 2)[0:] + "/go"
    for m, entries in KEY_MAPS.items():
        t[m] = {f: ".".join(alt_key(p) for p in path.split(".")) for f, path in entries.items()}
    for a in ACTIONS:
        t[a] = "alt_" + a[3:]
    t["payHandlerName"], t["userCenterHandlerName"] = "altPay", "altCenter"
    for n in ["Facebook", "AppsFlyer", "Firebase", "Vk", "Ads", "ExtraAnalytics", "Partner", "Launch"]:
        t["adapter%sClass" % n] = "Alt%sBridge" % n
    for i in range(9):
        t["noticeKindName%d" % i] = "k%d" % (i * 3)
    t.update(alt_ui_theme())
    t.update(ALT_ICON_NAMES)
    t.update(service_theme(t, alt=True))
    return t


TEXTS = {
    "txtAlertTitle": ("Notice", "Уведомление", "Bildirim"),
    "txtCancelled": ("Cancel", "Отмена", "İptal"),
    "txtConfirm": ("OK", "ОК", "Tamam"),
    "txtRoleInfoIncomplete": ("Role information is incomplete.", "Данные персонажа неполные.",
                              "Karakter bilgileri eksik."),
    "txtLoginFailedTitle": ("Login failed", "Не удалось войти", "Giriş başarısız"),
    "txtNoLoginMethod": ("No way to log in is available right now. Please try again later.",
                         "Сейчас войти невозможно. Попробуйте позже.",
                         "Şu anda giriş yapılamıyor. Lütfen daha sonra tekrar deneyin."),
    "txtAlreadyBound": ("This account is already linked.", "Этот аккаунт уже привязан.",
                        "Bu hesap zaten bağlı."),
    "txtLoginSuccess": ("Logged in", "Вход выполнен", "Giriş yapıldı"),
    # Also the two buttons of the web payment question, side by side in a 270-point alert: each
    # must fit in half of it at 17 points.
    "txtPaySuccess": ("Payment done", "Оплачено", "Ödendi"),
    "txtPayCancelled": ("Cancelled", "Отменено", "İptal edildi"),
    # What an own-scheme link from outside the game asks before it runs: the sender is unknown.
    "txtAskDeleteAccount": ("A link from outside the game wants to delete your account for good. "
                            "Delete it?",
                            "Ссылка извне игры хочет навсегда удалить ваш аккаунт. Удалить?",
                            "Oyun dışından bir bağlantı hesabınızı kalıcı olarak silmek istiyor. "
                            "Silinsin mi?"),
    "txtAskResetPurchases": ("A link from outside the game wants to clear the purchases on this "
                             "device and log you out. Continue?",
                             "Ссылка извне игры хочет сбросить покупки на этом устройстве и "
                             "выйти из аккаунта. Продолжить?",
                             "Oyun dışından bir bağlantı bu cihazdaki satın alımları sıfırlayıp "
                             "oturumunuzu kapatmak istiyor. Devam edilsin mi?"),
    "txtAskLogout": ("A link from outside the game wants to log you out. Continue?",
                     "Ссылка извне игры хочет выйти из вашего аккаунта. Продолжить?",
                     "Oyun dışından bir bağlantı oturumunuzu kapatmak istiyor. Devam edilsin mi?"),
    "txtAskOpenPage": ("A link from outside the game wants to open a page signed in to your "
                       "account. Open it?",
                       "Ссылка извне игры хочет открыть страницу с входом в ваш аккаунт. Открыть?",
                       "Oyun dışından bir bağlantı hesabınızla oturum açılmış bir sayfa açmak "
                       "istiyor. Açılsın mı?"),
    # %@: the host of the page that would be opened with the player's token.
    "txtAskOpenSite": ("A link from outside the game wants to open %@ signed in to your account. "
                       "Only continue if you trust this site. Open it?",
                       "Ссылка извне игры хочет открыть %@ с входом в ваш аккаунт. Продолжайте, "
                       "только если доверяете этому сайту. Открыть?",
                       "Oyun dışından bir bağlantı %@ sitesini hesabınızla oturum açmış olarak "
                       "açmak istiyor. Yalnızca bu siteye güveniyorsanız devam edin. Açılsın mı?"),
    "txtAskPayment": ("A link from outside the game wants to start a payment. Continue?",
                      "Ссылка извне игры хочет начать оплату. Продолжить?",
                      "Oyun dışından bir bağlantı bir ödeme başlatmak istiyor. Devam edilsin mi?"),
    "txtAskFacebook": ("A link from outside the game wants to use your Facebook account. Continue?",
                       "Ссылка извне игры хочет использовать ваш аккаунт Facebook. Продолжить?",
                       "Oyun dışından bir bağlantı Facebook hesabınızı kullanmak istiyor. "
                       "Devam edilsin mi?"),
    "txtAskOtherAction": ("A link from outside the game wants to act in the game for you. "
                          "Continue?",
                          "Ссылка извне игры хочет выполнить действие в игре от вашего имени. "
                          "Продолжить?",
                          "Oyun dışından bir bağlantı oyunda sizin adınıza işlem yapmak istiyor. "
                          "Devam edilsin mi?"),
    "txtRegisterFailedTitle": ("Registration failed", "Не удалось зарегистрироваться", "Kayıt başarısız"),
    "txtSocialLoginCancelled": ("Sign-in cancelled", "Вход отменён", "Oturum açma iptal edildi"),
    "txtPayParamsMissing": ("Payment details are incomplete.", "Данные платежа неполные.",
                            "Ödeme bilgileri eksik."),
    "txtNoPayChannel": ("No payment method is available.", "Нет доступного способа оплаты.",
                        "Kullanılabilir ödeme yöntemi yok."),
    "txtPayTypeUnsupported": ("This payment method is not supported.",
                              "Этот способ оплаты не поддерживается.",
                              "Bu ödeme yöntemi desteklenmiyor."),
    "txtWebPayQuestion": ("Did the payment on the web page go through?",
                          "Оплата на веб-странице прошла?", "Web sayfasındaki ödeme tamamlandı mı?"),
    "txtPayOrderFailed": ("The order could not be paid.", "Заказ не удалось оплатить.",
                          "Sipariş ödenemedi."),
    "txtIapRequesting": ("Loading the product…", "Загрузка товара…", "Ürün yükleniyor…"),
    "txtIapPaying": ("Paying…", "Оплата…", "Ödeniyor…"),
    "txtIapRestoring": ("Restoring purchases…", "Восстановление покупок…", "Satın almalar geri yükleniyor…"),
    "txtIapVerifying": ("Verifying the purchase…", "Проверка покупки…", "Satın alma doğrulanıyor…"),
    "txtResetting": ("Resetting purchases…", "Сброс покупок…", "Satın almalar sıfırlanıyor…"),
    "txtResetDone": ("Purchases reset", "Покупки сброшены", "Satın almalar sıfırlandı"),
    "txtIapBusy": ("Another purchase is in progress.", "Уже идёт другая покупка.",
                   "Başka bir satın alma sürüyor."),
    "txtIapBadParams": ("The purchase is missing its product or order.", "У покупки нет товара или заказа.",
                        "Satın almanın ürünü veya siparişi yok."),
    "txtIapError40003": ("The purchase could not be made.", "Покупку не удалось выполнить.",
                         "Satın alma yapılamadı."),
    "txtIapNoProduct": ("The product is not available.", "Товар недоступен.", "Ürün mevcut değil."),
    "txtIapError40005": ("The purchase could not be made.", "Покупку не удалось выполнить.",
                         "Satın alma yapılamadı."),
    "txtIapVerifyFailed": ("The purchase could not be verified.", "Покупку не удалось проверить.",
                           "Satın alma doğrulanamadı."),
    "txtIapProductRequestFailed": ("The product could not be loaded.", "Не удалось загрузить товар.",
                                   "Ürün yüklenemedi."),
    "txtIapNotStarted": ("Purchases are not ready yet.", "Покупки ещё не готовы.",
                         "Satın almalar henüz hazır değil."),
    "txtIapUnfinished": ("An earlier purchase is still being completed.",
                         "Предыдущая покупка ещё завершается.", "Önceki bir satın alma hâlâ tamamlanıyor."),
    "txtInitFailedTitle": ("Connection failed", "Ошибка подключения", "Bağlantı başarısız"),
    "txtNoticeTitle": ("Update available", "Доступно обновление", "Güncelleme mevcut"),
    "txtNoticeUpdate": ("Update", "Обновить", "Güncelle"),
    "txtNoticeLater": ("Later", "Позже", "Sonra"),
}

# The UI theme: colours, sizes, image names and fixed values of the SDK's screens. It lives in the
# string-table file beside the string table (both tables read the same object).
def sample_ui_theme():
    return {
        # theme colours, used when the server sends none
        "pageBackgroundColor": "#FFFFFF", "primaryColor": "#2F6FED", "navButtonColor": "#8A93A6",
        # page card and standard sizes (points)
        "pageWidth": 340, "pageHeight": 320,
        "fieldHeight": 44, "userCenterPanelSizeDefault": 360,
        # pages: back and close buttons drawn as glyphs, margins, the keyboard's own window
        # the back bracket ornament is as tall and as heavy as the close cross (the plain
        # angle quote is a small punctuation mark beside it)
        "backButtonTitle": "\u276c", "closeButtonTitle": "\u2715",
        "navButtonSize": 32, "pageMargin": 12,
        "keyboardSkipWindowClass": "UIRemoteKeyboardWindow",
        # widgets
        "dialPrefix": "+", "loadingBoxSize": 120, "loadingSpacing": 20,
        # floating ball: stored position and badge messages
        "ballPositionKey": "sdk.floatingBall.center",
        "badgeTypeKey": "badgeType", "badgeLinkKey": "badgeLink",
        "badgeTypeShow": "show", "badgeTypeHide": "hide", "badgeTypeShowUntilTap": "untilTap",
        # login-method identifiers (keyPhone and partnerLoginType serve as two of them)
        "methodIdGuest": "guest", "methodIdName": "account", "methodIdVk": "vk",
        "methodIdFacebook": "facebook",
        # log viewer and diagnostics page
        "fmtLogDay": "d MMMM yyyy",
        "diagSectionApp": "App", "diagSectionServer": "Server", "diagSectionCommon": "Common",
        "diagSectionDevice": "Device", "diagSectionFeatures": "Features",
        "diagSectionIntegrations": "Integrations", "diagContainerKeyShare": 0.8,
        # channel page: badge highlight markers, extent and row sizes
        "badgeHighlightStart": "[[", "badgeHighlightEnd": "]]",
        "channelPageExtent": 340, "channelCornerRadius": 10, "channelRowHeight": 70,
        "channelIconSize": 36, "channelNameFontSize": 16, "channelBadgeFontSize": 13,
        "channelNameSpacing": 4,
        # login and account pages: shortest name and password, code types of the code requests
        "minCredentialLength": 4, "codeTypeLogin": "1", "codeTypeResetPassword": "2",
        "codeTypeBindPhone": "3",
        # web pages: the user script and the finish scripts mark what ran (the sandbox's pages
        # and the tests read window.sdkFinished), handlers, the token header, the scheme
        "webUserScript": "document.documentElement.style.webkitTouchCallout='none';"
                         "window.sdkUserScript=true;",
        "tokenHeaderField": "X-Sdk-Token", "webSchemePrefix": "vlmsdk",
        "webTrustedHosts": "",
        "finishScript1": "document.documentElement.style.webkitUserSelect='none';"
                         "(window.sdkFinished=window.sdkFinished||[]).push(1);",
        "finishScript2": "(window.sdkFinished=window.sdkFinished||[]).push(2);",
        "finishScript3": "(window.sdkFinished=window.sdkFinished||[]).push(3);",
        "promptAnswer": "sdk",
        # notice page parameter keys and the host that confirms a notice
        "noticeSizeKey": "size", "noticeWidthKey": "width", "noticeHeightKey": "height",
        "noticeUrlKey": "url", "noticeShowCloseKey": "showClose",
        "noticeOutsideCloseKey": "outsideClose", "noticeTransparentKey": "transparent",
        "noticeCallbackKey": "callback", "noticeConfirmHost": "confirm",
        # password and agreement pages; the user information's extra account keys
        "textDocumentMarker": "txt",
        "agreementDocument1": "https://sdk.sandbox.test/web/agreement.txt",
        "agreementDocument2": "https://sdk.sandbox.test/web/agreement.html",
        "keyUserPhone": "phone", "keyUserLoginType": "loginType",
        "keyUserFacebookBound": "fbBound", "keyUserVkBound": "vkBound",
    }


def alt_ui_theme():
    return {
        # the short and alpha-first colour forms
        "pageBackgroundColor": "FFFDF6EE", "primaryColor": "#E63", "navButtonColor": "C666",
        "pageWidth": 360, "pageHeight": 300,
        "fieldHeight": 40, "userCenterPanelSizeDefault": 300,
        "backButtonTitle": "<", "closeButtonTitle": "\u00d7",
        "navButtonSize": 36, "pageMargin": 16,
        "keyboardSkipWindowClass": "AltKeyboardHostWindow",
        "dialPrefix": "00", "loadingBoxSize": 110, "loadingSpacing": 16,
        "ballPositionKey": "alt.ball.position",
        "badgeTypeKey": "xBadgeKind", "badgeLinkKey": "xBadgeUrl",
        "badgeTypeShow": "1", "badgeTypeHide": "2", "badgeTypeShowUntilTap": "3",
        "methodIdGuest": "g", "methodIdName": "acct", "methodIdVk": "vkid",
        "methodIdFacebook": "fb",
        "fmtLogDay": "dd.MM.yy",
        "diagSectionApp": "application", "diagSectionServer": "server", "diagSectionCommon": "common",
        "diagSectionDevice": "device", "diagSectionFeatures": "switches",
        "diagSectionIntegrations": "partners", "diagContainerKeyShare": 0.7,
        "badgeHighlightStart": "<hl>", "badgeHighlightEnd": "</hl>",
        "channelPageExtent": 320, "channelCornerRadius": 6, "channelRowHeight": 64,
        "channelIconSize": 32, "channelNameFontSize": 15, "channelBadgeFontSize": 12,
        "channelNameSpacing": 3,
        "minCredentialLength": 6, "codeTypeLogin": "login", "codeTypeResetPassword": "reset",
        "codeTypeBindPhone": "bind",
        "webUserScript": "window.altUserScript=1;",
        "tokenHeaderField": "X-Alt-Session", "webSchemePrefix": "altsdk",
        "webTrustedHosts": "",
        "finishScript1": "(window.altFinished=window.altFinished||[]).push('a');",
        "finishScript2": "(window.altFinished=window.altFinished||[]).push('b');",
        "finishScript3": "(window.altFinished=window.altFinished||[]).push('c');",
        "promptAnswer": "alt-answer",
        "noticeSizeKey": "xSize", "noticeWidthKey": "xW", "noticeHeightKey": "xH",
        "noticeUrlKey": "xUrl", "noticeShowCloseKey": "xClose",
        "noticeOutsideCloseKey": "xOutside", "noticeTransparentKey": "xClear",
        "noticeCallbackKey": "xDone", "noticeConfirmHost": "alt_yes",
        "textDocumentMarker": "text",
        "agreementDocument1": "https://sdk.sandbox.test/web/agreement.text",
        "agreementDocument2": "https://sdk.sandbox.test/web/agreement.html",
        "keyUserPhone": "xPhone", "keyUserLoginType": "xLoginType",
        "keyUserFacebookBound": "xFb", "keyUserVkBound": "xVk",
    }


# The contact page and the credentials card. The card's parameter keys are the string table's
# keyName and keyPassword, since the server layer builds the card's dictionary under those.
def service_theme(table, alt=False):
    theme = {
        "contactBackgroundColor": "#F2F4F8", "contactTitleColor": "#1F2430", "contactFooterColor": "#8A93A6",
        "symbolHeader": "headphones", "symbolContactA": "envelope", "symbolContactB": "bubble.left",
        "symbolSupport": "questionmark.circle",
        "contactLinkFormatA": "mailto:%@", "contactLinkFormatB": "https://t.me/%@",
        "versionFormat": "SDK %@",
        "diagnosticsTapCount": 5, "diagnosticsCornerSize": 44,
        "contactRowHeight": 46, "contactCornerRadius": 8,
        "cardAccountKey": table["keyName"], "cardPasswordKey": table["keyPassword"],
        "photoPermissionKey": "NSPhotoLibraryAddUsageDescription", "cardCropBottom": 40,
    }
    if alt:
        theme.update({
            "contactBackgroundColor": "FFEEEEEE", "contactTitleColor": "#333", "contactFooterColor": "C999",
            "symbolHeader": "person.circle", "symbolContactA": "phone", "symbolContactB": "envelope",
            "symbolSupport": "info.circle",
            "contactLinkFormatA": "tel:%@", "contactLinkFormatB": "mailto:%@",
            "versionFormat": "v%@", "diagnosticsTapCount": 3, "diagnosticsCornerSize": 60,
            "contactRowHeight": 50, "contactCornerRadius": 4,
            "photoPermissionKey": "NSPhotoLibraryUsageDescription", "cardCropBottom": 30,
        })
    return theme


# Image entries → (drawing, pixel size). The sample stores them as plain PNG at 3x; the
# alternative bundle under other names, scrambled.
ICON_ENTRIES = {
    "iconEyeClosed": "eye_closed", "iconEyeOpen": "eye_open",
    "iconAccountGuest": "guest", "iconAccountName": "account", "iconAccountPhone": "phone",
    "iconAccountFacebook": "facebook", "iconAccountVk": "vk",
    "iconCheckboxOff": "checkbox_off", "iconCheckboxOn": "checkbox_on",
    "iconRadioOff": "radio_off", "iconRadioOn": "radio_on",
    "iconDropDown": "dropdown", "iconBall": "ball", "iconPanelClose": "close",
}
SAMPLE_ICON_NAMES = {
    "iconEyeClosed": "icon_eye_closed@3x.png", "iconEyeOpen": "icon_eye_open@3x.png",
    "iconAccountGuest": "login_guest@3x.png", "iconAccountName": "login_account@3x.png",
    "iconAccountPhone": "login_phone@3x.png", "iconAccountFacebook": "login_facebook@3x.png",
    "iconAccountVk": "login_vk@3x.png", "iconCheckboxOff": "icon_checkbox_off@3x.png",
    "iconCheckboxOn": "icon_checkbox_on@3x.png", "iconDropDown": "icon_dropdown@3x.png",
    "iconBall": "floating_ball@3x.png", "iconPanelClose": "icon_panel_close@3x.png",
    "iconRadioOff": "icon_radio_off@3x.png", "iconRadioOn": "icon_radio_on@3x.png",
}
ALT_ICON_NAMES = {k: "img-" + v.replace("_", "-") + ".dat" for k, v in ICON_ENTRIES.items()}

UI_TEXTS = {
    # contact page
    "txtContactTitle": ("Contact us", "Связаться с нами", "Bize ulaşın"),
    "txtContactA": ("Email", "Эл. почта", "E-posta"),
    "txtContactB": ("Telegram", "Telegram", "Telegram"),
    "txtSupportButton": ("Support center", "Центр поддержки", "Destek merkezi"),
    "txtContactAMissing": ("No support email is set up yet.", "Адрес поддержки ещё не указан.",
                           "Destek e-postası henüz ayarlanmadı."),
    "txtContactBMissing": ("No support chat is set up yet.", "Чат поддержки ещё не указан.",
                           "Destek sohbeti henüz ayarlanmadı."),
    "txtSupportMissing": ("The support center is not available yet.", "Центр поддержки пока недоступен.",
                          "Destek merkezi henüz kullanılamıyor."),
    # credentials card
    "txtCardNotice": ("Your guest account was created. Save these details to log in on another device.",
                      "Гостевой аккаунт создан. Сохраните эти данные, чтобы войти на другом устройстве.",
                      "Misafir hesabınız oluşturuldu. Başka bir cihazda giriş yapmak için bu bilgileri kaydedin."),
    "txtAccountLabel": ("Account", "Аккаунт", "Hesap"),
    "txtPasswordLabel": ("Password", "Пароль", "Şifre"),
    "txtSaveToAlbum": ("Save to photos", "Сохранить в фото", "Fotoğraflara kaydet"),
    "txtSkip": ("Skip", "Пропустить", "Atla"),
    "txtSaveFailed": ("Could not save the picture. Allow access to photos in Settings.",
                      "Не удалось сохранить снимок. Разрешите доступ к фото в настройках.",
                      "Resim kaydedilemedi. Ayarlar'dan fotoğraflara erişime izin verin."),
    "txtSaved": ("Saved to photos", "Сохранено в фото", "Fotoğraflara kaydedildi"),
    "txtPlaceholderCode": ("Verification code", "Код из СМС", "Doğrulama kodu"),
    "txtPlaceholderPhone": ("Phone number", "Номер телефона", "Telefon numarası"),
    "txtPlaceholderAccount": ("Account", "Аккаунт", "Hesap"),
    "txtPlaceholderPassword": ("Password", "Пароль", "Şifre"),
    "txtPlaceholderNewPassword": ("New password", "Новый пароль", "Yeni şifre"),
    "txtLoading": ("Loading…", "Загрузка…", "Yükleniyor…"),
    "txtGetCode": ("Get code", "Получить код", "Kod al"),
    # the countdown title puts the count straight after this text: its trailing space keeps
    # them apart ("Resend (58)")
    "txtResendCode": ("Resend ", "Повтор ", "Tekrar "),
    "txtAgreementSentence": ("I have read and accept the User Agreement",
                             "Я прочитал(а) и принимаю Пользовательское соглашение",
                             "Kullanıcı Sözleşmesini okudum ve kabul ediyorum"),
    "uiAgreementName": ("User Agreement", "Пользовательское соглашение", "Kullanıcı Sözleşmesini"),
    "txtSearchCountry": ("Country or code", "Страна или код", "Ülke veya kod"),
    "txtBallZone": ("Drop here to hide", "Перетащите сюда, чтобы скрыть",
                    "Gizlemek için buraya bırakın"),
    "txtHideBallConfirm": ("Hide the floating button? It comes back the next time you log in.",
                           "Скрыть плавающую кнопку? Она вернётся при следующем входе.",
                           "Kayan düğme gizlensin mi? Bir sonraki girişte geri gelir."),
    "txtLogViewerTitle": ("Logs", "Журналы", "Günlükler"),
    "txtDiagnosticsTitle": ("Diagnostics", "Диагностика", "Tanılama"),
    "txtNoFileLogger": ("File logging is not set up.", "Запись журнала в файл не настроена.",
                        "Dosyaya günlük kaydı ayarlanmamış."),
    "txtNoLogs": ("No logs yet.", "Журналов пока нет.", "Henüz günlük yok."),
    "txtNoLogFiles": ("There are no log files to share.", "Нет файлов журнала для отправки.",
                      "Paylaşılacak günlük dosyası yok."),
    "txtAllLogs": ("All logs", "Все журналы", "Tüm günlükler"),
    "txtToday": ("Today", "Сегодня", "Bugün"),
    "txtYesterday": ("Yesterday", "Вчера", "Dün"),
    "txtChooseDate": ("Choose a day", "Выберите день", "Bir gün seçin"),
    "txtNothingTitle": ("Nothing here", "Здесь пусто", "Burada bir şey yok"),
    "txtShareTitle": ("Share logs", "Отправить журналы", "Günlükleri paylaş"),
    "txtShareAll": ("All logs", "Все журналы", "Tüm günlükler"),
    "fmtShareFile": ("File %@", "Файл %@", "Dosya %@"),
    "txtOk": ("OK", "Понятно", "Tamam"),
    "txtCancel": ("Cancel", "Отмена", "İptal"),
    "txtCopied": ("Copied", "Скопировано", "Kopyalandı"),
    "txtChannelPageTitle": ("Payment method", "Способ оплаты", "Ödeme yöntemi"),
    "txtPayButton": ("Pay", "Оплатить", "Öde"),
    "txtChannelHeaderA": ("Order", "Заказ", "Sipariş"),
    "txtChannelHeaderB": ("Bonus", "Бонус", "Bonus"),
    # login and account pages
    "uiEnterPhone": ("Please enter your phone number.", "Введите номер телефона.",
                     "Lütfen telefon numaranızı girin."),
    "uiEnterCode": ("Please enter the verification code.", "Введите код подтверждения.",
                    "Lütfen doğrulama kodunu girin."),
    "uiNameTooShort": ("The account name is too short.", "Слишком короткое имя аккаунта.",
                       "Hesap adı çok kısa."),
    "uiPasswordTooShort": ("The password is too short.", "Слишком короткий пароль.",
                           "Şifre çok kısa."),
    "uiCodeSent": ("The code has been sent.", "Код отправлен.", "Kod gönderildi."),
    "uiPasswordResetToast": ("Password reset finished.", "Сброс пароля завершён.",
                             "Şifre sıfırlama tamamlandı."),
    "uiPhoneBoundToast": ("The phone is linked.", "Телефон привязан.", "Telefon bağlandı."),
    "uiAgreementPrompt": ("To continue, please read and accept the ",
                          "Чтобы продолжить, прочитайте и примите ",
                          "Devam etmek için lütfen okuyup kabul edin: "),
    "uiAcceptButton": ("Accept", "Принять", "Kabul et"),
    "uiRejectButton": ("Decline", "Отклонить", "Reddet"),
    "uiRegisterButton": ("Register", "Зарегистрироваться", "Kayıt ol"),
    "uiOtherAccountButton": ("Use another account", "Другой аккаунт", "Başka hesap kullan"),
    "uiLoginButton": ("Log in", "Войти", "Giriş yap"),
    "uiRegisterLink": ("Create account", "Создать аккаунт", "Hesap oluştur"),
    "uiForgotPasswordLink": ("Forgot password?", "Забыли пароль?", "Şifremi unuttum"),
    "uiAccountLoginTitle": ("Log in with account", "Вход по аккаунту", "Hesapla giriş"),
    "uiRegisterTitle": ("New account", "Новый аккаунт", "Yeni hesap"),
    "uiPhoneLoginTitle": ("Log in with phone", "Вход по телефону", "Telefonla giriş"),
    "uiResetPasswordTitle": ("Reset password", "Сброс пароля", "Şifre sıfırlama"),
    "uiBindPhoneTitle": ("Link a phone", "Привязать телефон", "Telefon bağla"),
    "uiSavedAccountsTitle": ("Choose an account", "Выберите аккаунт", "Hesap seçin"),
    "uiLinkedAccountTitle": ("Accounts on this phone", "Аккаунты телефона",
                             "Bu telefondaki hesaplar"),
    "uiLastLoginLabel": ("Last login:", "Последний вход:", "Son giriş:"),
    "uiJustNow": ("just now", "только что", "az önce"),
    "uiMinutesAgo": (" min ago", " мин назад", " dk önce"),
    "uiToday": ("today", "сегодня", "bugün"),
    "uiYesterday": ("yesterday", "вчера", "dün"),
    "txtLogoutQuestion": ("Log out of this account?", "Выйти из аккаунта?", "Bu hesaptan çıkılsın mı?"),
    "txtAccountDeleted": ("Account deleted", "Аккаунт удалён", "Hesap silindi"),
    "txtBindSuccess": ("Facebook linked", "Facebook привязан", "Facebook bağlandı"),
    "txtPasswordChanged": ("Password changed", "Пароль изменён", "Şifre değiştirildi"),
    "uiPasswordSubmit": ("Change password", "Сменить пароль", "Şifreyi değiştir"),
    "uiAgreementTab1": ("Terms", "Условия", "Koşullar"),
    "uiAgreementTab2": ("Privacy", "Конфиденциальность", "Gizlilik"),
    "uiAgreementAccept": ("Accept", "Принять", "Kabul et"),
    "uiAgreementDecline": ("Decline", "Отклонить", "Reddet"),
}


# ---- icons, drawn here so the bundles need no image tools ----
# Each drawing answers the coverage of a point of the unit square (y down) and its colour.
# Icons the SDK draws as templates (login types, checkboxes) are white, since only their shape
# counts; the password eye is shown as it is, so it is grey to stand out on a white field; the
# drop-down arrow sits on the primary-coloured area-code button; the ball has colours of its own.

def _seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx - px, ay + t * dy - py
    return (cx * cx + cy * cy) ** 0.5


def _circle(px, py, cx, cy, r):
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def _rrect(px, py, x0, y0, x1, y1, r):
    if px < x0 or px > x1 or py < y0 or py > y1:
        return False
    qx = max(x0 + r - px, 0.0, px - (x1 - r))
    qy = max(y0 + r - py, 0.0, py - (y1 - r))
    return qx * qx + qy * qy <= r * r


def _rrect_outline(px, py, x0, y0, x1, y1, r, w):
    return _rrect(px, py, x0, y0, x1, y1, r) and not _rrect(px, py, x0 + w, y0 + w, x1 - w, y1 - w,
                                                             max(0.0, r - w))


def _lens(px, py, grow=0.0):
    return _circle(px, py, 0.5, 0.95, 0.62 + grow) and _circle(px, py, 0.5, 0.05, 0.62 + grow)


WHITE = (255, 255, 255)
GREY = (138, 147, 166)


def draw_icon(kind, x, y):
    """(covered, rgb) for one sample point."""
    if kind == "eye_open":
        return (_lens(x, y) and not _lens(x, y, -0.07)) or _circle(x, y, 0.5, 0.5, 0.12), GREY
    if kind == "eye_closed":
        # The lid and its lashes are the lower half of the open eye: drawn 0.17 higher, their
        # middle is the picture's middle, where the open eye's is, so the eye does not drop
        # inside its field when it closes.
        y += 0.17
        lid = _lens(x, y) and not _lens(x, y, -0.07) and y >= 0.5
        lashes = any(_seg(x, y, ax, 0.66, bx, 0.82) < 0.035
                     for ax, bx in ((0.3, 0.22), (0.5, 0.5), (0.7, 0.78)))
        return lid or lashes, GREY
    if kind == "guest":
        body = _rrect(x, y, 0.18, 0.6, 0.82, 1.2, 0.32) and y <= 0.92
        return _circle(x, y, 0.5, 0.32, 0.17) or body, WHITE
    if kind == "account":
        card = _rrect_outline(x, y, 0.08, 0.2, 0.92, 0.8, 0.08, 0.06)
        lines = _seg(x, y, 0.5, 0.42, 0.78, 0.42) < 0.035 or _seg(x, y, 0.5, 0.58, 0.7, 0.58) < 0.035
        return card or lines or _circle(x, y, 0.31, 0.5, 0.1), WHITE
    if kind == "phone":
        return _rrect_outline(x, y, 0.28, 0.08, 0.72, 0.92, 0.1, 0.07) or _circle(x, y, 0.5, 0.8, 0.045), WHITE
    if kind == "facebook":
        f = (_seg(x, y, 0.56, 0.45, 0.56, 1.0) < 0.06 or _seg(x, y, 0.42, 0.56, 0.7, 0.56) < 0.045
             or _seg(x, y, 0.56, 0.45, 0.6, 0.3) < 0.06 or _seg(x, y, 0.6, 0.3, 0.72, 0.27) < 0.05)
        return _circle(x, y, 0.5, 0.5, 0.46) and not f, WHITE
    if kind == "vk":
        letters = (_seg(x, y, 0.22, 0.36, 0.36, 0.66) < 0.045 or _seg(x, y, 0.36, 0.66, 0.5, 0.36) < 0.045
                   or _seg(x, y, 0.6, 0.36, 0.6, 0.66) < 0.045 or _seg(x, y, 0.6, 0.52, 0.78, 0.36) < 0.045
                   or _seg(x, y, 0.62, 0.5, 0.78, 0.66) < 0.045)
        return _rrect(x, y, 0.06, 0.06, 0.94, 0.94, 0.24) and not letters, WHITE
    if kind == "checkbox_off":
        return _rrect_outline(x, y, 0.1, 0.1, 0.9, 0.9, 0.16, 0.08), WHITE
    if kind == "checkbox_on":
        tick = _seg(x, y, 0.28, 0.5, 0.44, 0.66) < 0.06 or _seg(x, y, 0.44, 0.66, 0.74, 0.34) < 0.06
        return _rrect(x, y, 0.1, 0.1, 0.9, 0.9, 0.16) and not tick, WHITE
    if kind == "dropdown":
        return y >= 0.34 and abs(x - 0.5) <= (0.7 - y) * 0.85 + 1e-9 and y <= 0.7, WHITE
    if kind == "radio_off":
        return _circle(x, y, 0.5, 0.5, 0.42) and not _circle(x, y, 0.5, 0.5, 0.34), GREY
    if kind == "radio_on":
        ring = _circle(x, y, 0.5, 0.5, 0.42) and not _circle(x, y, 0.5, 0.5, 0.34)
        return ring or _circle(x, y, 0.5, 0.5, 0.2), WHITE
    if kind == "ball":
        if not _circle(x, y, 0.5, 0.5, 0.48):
            return False, WHITE
        if _circle(x, y, 0.5, 0.5, 0.15) or (_circle(x, y, 0.5, 0.5, 0.37) and not _circle(x, y, 0.5, 0.5, 0.31)):
            return True, WHITE
        return True, (47, 111, 237)
    if kind == "close":
        return _seg(x, y, 0.25, 0.25, 0.75, 0.75) < 0.06 or _seg(x, y, 0.75, 0.25, 0.25, 0.75) < 0.06, GREY
    raise ValueError(kind)


def render_icon(kind, size):
    """Straight RGBA rows, 4×4 samples per pixel."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            hits, r, g, b = 0, 0, 0, 0
            for sy in range(4):
                for sx in range(4):
                    covered, rgb = draw_icon(kind, (px + (sx + 0.5) / 4) / size, (py + (sy + 0.5) / 4) / size)
                    if covered:
                        hits += 1
                        r, g, b = r + rgb[0], g + rgb[1], b + rgb[2]
            if hits:
                row += bytes((r // hits, g // hits, b // hits, round(255 * hits / 16)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png_bytes(size, rows):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_icons(res, names, scale, scramble_key=None):
    for entry, kind in ICON_ENTRIES.items():
        points = 60 if kind == "ball" else 24
        data = png_bytes(points * scale, render_icon(kind, points * scale))
        if scramble_key is not None:
            data = scramble(data, scramble_key)
        with open(os.path.join(res, names[entry]), "wb") as f:
            f.write(data)


COUNTRIES = [
    ("United States", "US", "1"), ("Canada", "CA", "1"), ("United Kingdom", "GB", "44"),
    ("Russia", "RU", "7"), ("Kazakhstan", "KZ", "7"), ("Turkey", "TR", "90"),
    ("Germany", "DE", "49"), ("France", "FR", "33"), ("Italy", "IT", "39"),
    ("Spain", "ES", "34"), ("Portugal", "PT", "351"), ("Netherlands", "NL", "31"),
    ("Poland", "PL", "48"), ("Ukraine", "UA", "380"), ("Belarus", "BY", "375"),
    ("Georgia", "GE", "995"), ("Armenia", "AM", "374"), ("Azerbaijan", "AZ", "994"),
    ("Uzbekistan", "UZ", "998"), ("Kyrgyzstan", "KG", "996"), ("China", "CN", "86"),
    ("Taiwan", "TW", "886"), ("Hong Kong", "HK", "852"), ("Japan", "JP", "81"),
    ("South Korea", "KR", "82"), ("India", "IN", "91"), ("Indonesia", "ID", "62"),
    ("Vietnam", "VN", "84"), ("Thailand", "TH", "66"), ("Philippines", "PH", "63"),
    ("Malaysia", "MY", "60"), ("Singapore", "SG", "65"), ("Australia", "AU", "61"),
    ("Brazil", "BR", "55"), ("Mexico", "MX", "52"), ("Argentina", "AR", "54"),
    ("Egypt", "EG", "20"), ("Saudi Arabia", "SA", "966"), ("United Arab Emirates", "AE", "971"),
    ("Dominican Republic", "DO", "1 809"), ("Réunion", "RE", "262"), ("Curaçao", "CW", "599"),
]

INFO = {
    "CFBundleIdentifier": "test.velmora.demo",
    "CFBundleShortVersionString": "1.4.2",
    "CFBundleDisplayName": "Velmora Demo",
    "CFBundleName": "VelmoraDemo",
    "CFBundleIcons": {"CFBundlePrimaryIcon": {"CFBundleIconFiles": ["AppIcon60x60"]}},
    "NSPhotoLibraryAddUsageDescription": "Saves your account details to the photo album.",
    # Read by the game's channel framework (docs/host.md): the address the game's QB_InitUrl
    # answers, and the class of the channel agent (the host's bridge).
    "Velmora_InitUrl": "https://sdk.sandbox.test/sdk/v1/init",
    "Velmora_AgentClass": "MainAgent",
}


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)
        f.write("\n")


def scramble(data, key):
    return bytes(key) + bytes(b ^ key[i % 16] for i, b in enumerate(data))


def countries(table):
    km = table["countryKeyMap"]
    return [{km["name"]: n, km["regionCode"]: r, km["dialCode"]: d} for n, r, d in COUNTRIES]


def texts(alt=False):
    out = {k: {"en": v[0], "ru": v[1], "tr": v[2]} for k, v in TEXTS.items()}
    for k, v in UI_TEXTS.items():
        # The alternative bundle's UI texts are the same words in capitals: other values, and the
        # agreement name still occurs inside its sentence.
        out[k] = {lang: (t.upper() if alt else t) for lang, t in zip(("en", "ru", "tr"), v)}
    return out


def main():
    sample = sample_table()
    base = os.path.join(ROOT, "bundle")
    write_json(os.path.join(base, "Info.json"), INFO)
    res = os.path.join(base, "SdkResources.bundle")
    write_json(os.path.join(res, STRING_FILE), sample)
    write_json(os.path.join(res, sample["fileLocalizedTexts"]), texts())
    write_json(os.path.join(res, sample["fileListTable"]), countries(sample))
    write_icons(res, SAMPLE_ICON_NAMES, 3)

    alt = alt_table()
    abase = os.path.join(ROOT, "tests", "fixtures", "bundle-alt")
    info = dict(INFO, CFBundleIdentifier="test.velmora.alt", Velmora_InitUrl="https://sdk.sandbox.test/alt/start?x=1")
    write_json(os.path.join(abase, "Info.json"), info)
    ares = os.path.join(abase, "SdkResources.bundle")
    plain = json.dumps(alt, ensure_ascii=False).encode("utf-8")
    key = [(i * 37 + 11) % 256 for i in range(16)]  # fixed, so the fixture is reproducible
    os.makedirs(ares, exist_ok=True)
    with open(os.path.join(ares, STRING_FILE), "wb") as f:
        f.write(scramble(plain, key))
    write_json(os.path.join(ares, alt["fileLocalizedTexts"]), texts(alt=True))
    write_json(os.path.join(ares, alt["fileListTable"]), countries(alt))
    write_icons(ares, ALT_ICON_NAMES, 2, scramble_key=key)
    # The plain form of the scrambled string table, for tests comparing the two readings.
    write_json(os.path.join(abase, "SdkStrings.plain.json"), alt)
    return 0


if __name__ == "__main__":
    sys.exit(main())
