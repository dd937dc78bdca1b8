// The text tables of the resource bundle. Each is a record filled from a bundle file by the
// resource loader; every entry is deployment data (see docs/bundle.md for what each is for).
//
// Entries are declared in the lists below, one X(kind, name) each, grouped by the subsystem
// that reads them; add a new entry to its subsystem's group (and to the sample bundles, see
// tools/sdk-bundle/make_sample_bundles.py). Kinds: Text, Integer, Real, ListValue, DictValue.
#pragma once

#include <cstdint>

#include "sdk/resources/record.h"

namespace sdk {

namespace tables {
using Integer = std::int64_t;
using Real = double;
}  // namespace tables

// Entries shared by the string table and the UI theme (both are filled from the same object).
#define SDK_TABLE_MODEL_ENTRIES(X)                                                             \
  /* Country list: key map of its records */                                                   \
  X(DictValue, countryKeyMap)                                                                  \
  /* Web pages: script-message handler names, also compared as action names */                 \
  X(Text, payHandlerName)                                                                      \
  X(Text, userCenterHandlerName)                                                               \
  /* Server API and login methods: the phone request key, also the phone login's identifier */ \
  X(Text, keyPhone)                                                                            \
  /* Core and login methods: the partner login type, also the partner login's identifier */    \
  X(Text, partnerLoginType)                                                                    \
  /* UI: page card size (points) */                                                            \
  X(Real, pageWidth)                                                                           \
  X(Real, pageHeight)                                                                          \
  /* UI: bundle images of the password eye, the login types and the floating ball */           \
  X(Text, iconEyeClosed)                                                                       \
  X(Text, iconEyeOpen)                                                                         \
  X(Text, iconAccountGuest)                                                                    \
  X(Text, iconAccountName)                                                                     \
  X(Text, iconAccountPhone)                                                                    \
  X(Text, iconAccountFacebook)                                                                 \
  X(Text, iconAccountVk)                                                                       \
  X(Text, iconBall)                                                                            \
  /* UI: login-method identifiers mapped to the login-type icons */                            \
  X(Text, methodIdGuest)                                                                       \
  X(Text, methodIdName)                                                                        \
  X(Text, methodIdVk)                                                                          \
  X(Text, methodIdFacebook)

#define SDK_STRING_TABLE_ENTRIES(X)                                                \
  /* Resources: bundle files and the languages the localized texts carry */        \
  X(Text, supportedLanguages)                                                      \
  X(Text, fileLocalizedTexts)                                                      \
  X(Text, fileListTable)                                                           \
  /* Data codec: the bound on inflated gzip bodies (absent or 0: 32 MiB) */        \
  X(Integer, maxInflatedBytes)                                                     \
  /* Core entry points: own URL scheme, formats, answer keys, partner channel */   \
  X(Text, sdkSchemePrefix)                                                         \
  X(Text, fmtUserCenterParam)                                                      \
  X(Text, fmtErrorWithCode)                                                        \
  X(Text, keyNoticeList)                                                           \
  X(Text, keyLoginNoticeUrl)                                                       \
  X(Text, keyResultList)                                                           \
  X(Text, keyAdUserId)                                                             \
  X(Text, keyAdTag)                                                                \
  X(Text, partnerPayMarker)                                                        \
  /* Core: log formats of start-up, login, account operations, payment, roles */   \
  X(Text, logCoreLaunch)                                                           \
  X(Text, logCoreOpenUrl)                                                          \
  X(Text, logCoreNetworkType)                                                      \
  X(Text, logCoreInitSkipped)                                                      \
  X(Text, logCoreInitStart)                                                        \
  X(Text, logCoreInitDone)                                                         \
  X(Text, logCoreInitFailed)                                                       \
  X(Text, logCoreResumeLogin)                                                      \
  X(Text, logCoreLoginStopped)                                                     \
  X(Text, logCoreLogin)                                                            \
  X(Text, logCoreLoginBusy)                                                        \
  X(Text, logCoreLoginAgain)                                                       \
  X(Text, logCoreLoginStart)                                                       \
  X(Text, logCoreLoginWaitsForInit)                                                \
  X(Text, logCoreNoLoginMethod)                                                    \
  X(Text, logCoreLoggedIn)                                                         \
  X(Text, logCoreLogout)                                                           \
  X(Text, logCoreGuestLoginFromPage)                                               \
  X(Text, logCoreSocialLoginFromPage)                                              \
  X(Text, logCoreRegisterFromPage)                                                 \
  X(Text, logCoreLoginFromPage)                                                    \
  X(Text, logCoreSwitchAccount)                                                    \
  X(Text, logCoreDeleteSavedAccount)                                               \
  X(Text, logCoreRequestCode)                                                      \
  X(Text, logCorePhoneLoginFromPage)                                               \
  X(Text, logCoreLinkedAccountLogin)                                               \
  X(Text, logCoreResetPassword)                                                    \
  X(Text, logCoreChangePassword)                                                   \
  X(Text, logCoreBindPhone)                                                        \
  X(Text, logCorePay)                                                              \
  X(Text, logCorePaySucceeded)                                                     \
  X(Text, logCorePayFailed)                                                        \
  X(Text, logCorePayCancelled)                                                     \
  X(Text, logCoreReportRole)                                                       \
  X(Text, logCoreRoleReported)                                                     \
  X(Text, logCoreRoleReportFailed)                                                 \
  /* Configuration: application key, login-method table keys, section key maps */  \
  X(Text, appKeyDefault)                                                           \
  X(Text, appKey)                                                                  \
  X(Text, keyLoginMethodType)                                                      \
  X(Text, keyLoginMethodEnabled)                                                   \
  X(DictValue, keyMapFeatureConfig)                                                \
  X(DictValue, keyMapLoginMethod)                                                  \
  X(DictValue, keyMapFloatingBallConfig)                                           \
  X(DictValue, keyMapThemeColors)                                                  \
  /* Start-up: the init error shown before retrying */                             \
  X(Integer, initAlertErrorCode)                                                   \
  /* Start-up notices: kind names 0 to 8, the notice key map, log formats */       \
  X(Text, noticeKindName0)                                                         \
  X(Text, noticeKindName1)                                                         \
  X(Text, noticeKindName2)                                                         \
  X(Text, noticeKindName3)                                                         \
  X(Text, noticeKindName4)                                                         \
  X(Text, noticeKindName5)                                                         \
  X(Text, noticeKindName6)                                                         \
  X(Text, noticeKindName7)                                                         \
  X(Text, noticeKindName8)                                                         \
  X(DictValue, keyMapStartupNotice)                                                \
  X(Text, logNoticeText)                                                           \
  X(Text, logNoticeStopService)                                                    \
  X(Text, logNoticePage)                                                           \
  X(Text, logNoticeBindPhone)                                                      \
  X(Text, logNoticePush)                                                           \
  /* Request envelope: keys, signature, headers, answer codes, request logs */     \
  X(Text, keyTimestamp)                                                            \
  X(Text, keyUser)                                                                 \
  X(Text, keyToken)                                                                \
  X(Text, keyId)                                                                   \
  X(Text, fmtSignQuery)                                                            \
  X(Text, httpMethod)                                                              \
  X(Text, httpHeader1Name)                                                         \
  X(Text, httpHeader1Value)                                                        \
  X(Text, httpHeader2Name)                                                         \
  X(Text, httpHeader2Value)                                                        \
  X(Text, keyCode)                                                                 \
  X(Text, keyMessage)                                                              \
  X(Text, keyUrl)                                                                  \
  X(Text, keyPrompt)                                                               \
  X(Text, codeSuccess)                                                             \
  X(Text, codeError)                                                               \
  X(Text, codeRedirect)                                                            \
  X(Text, codeRelogin)                                                             \
  X(Text, errorDomainServer)                                                       \
  X(Integer, serverRefusalCode)                                                    \
  X(Text, logRequest)                                                              \
  X(Text, logResponse)                                                             \
  X(Text, logRequestFailed)                                                        \
  X(Text, logMaskText)                                                             \
  /* Server API: init address, request and answer keys, fixed values, key maps */  \
  X(Text, initHost)                                                                \
  X(Text, fmtInitUrl)                                                              \
  X(Text, keyApiPaths)                                                             \
  X(Text, keyFeatureConfig)                                                        \
  X(Text, keyServerInfo)                                                           \
  X(Text, keyIntegrationKeys)                                                      \
  X(Text, keySignKey)                                                              \
  X(Text, keyDevice)                                                               \
  X(Text, keyAccountName)                                                          \
  X(Text, keyAnswerData)                                                           \
  X(Text, keyOrderState)                                                           \
  /* Payments: members of the payment payload and of the stored pending orders */  \
  X(Text, keyPayloadPrice)                                                         \
  X(Text, keyPayloadOrderId)                                                       \
  X(Text, keyPayloadUserId)                                                        \
  X(Text, keyPayloadCurrency)                                                      \
  X(Text, keyOrderProductId)                                                       \
  X(Text, keyOrderPayload)                                                         \
  X(Text, keyOrderStatus)                                                          \
  X(Text, keyOrderDate)                                                            \
  X(Text, keyName)                                                                 \
  X(Text, keyPassword)                                                             \
  X(Text, keyThirdParty)                                                           \
  X(Text, keyLoginType)                                                            \
  X(Text, keyAuthToken)                                                            \
  X(Text, keyNonce)                                                                \
  X(Text, keyAreaCode)                                                             \
  X(Text, keyCodeType)                                                             \
  X(Text, keyVerifyCode)                                                           \
  X(Text, keyNewPassword)                                                          \
  X(Text, keyOldPassword)                                                          \
  X(Text, keyExtra)                                                                \
  X(Text, keyAttribution)                                                          \
  X(Text, keyEventType)                                                            \
  X(Text, keyEventContent)                                                         \
  X(Text, keyTextA)                                                                \
  X(Text, keyTextB)                                                                \
  X(Text, keyTextList)                                                             \
  X(Text, loginTypeFacebook)                                                       \
  X(Text, loginTypeVk)                                                             \
  X(Text, loginTypePartner)                                                        \
  X(DictValue, keyMapApiPaths)                                                     \
  X(DictValue, keyMapAccountInfo)                                                  \
  X(DictValue, keyMapServerInfo)                                                   \
  /* Server API: the server's operation paths (relative to its address) */         \
  X(Text, pathGuestLogin)                                                          \
  X(Text, pathRegister)                                                            \
  X(Text, pathLogin)                                                               \
  X(Text, pathPhoneLogin)                                                          \
  X(Text, pathRefreshToken)                                                        \
  X(Text, pathBindFacebook)                                                        \
  X(Text, pathBindVk)                                                              \
  X(Text, pathBindPhone)                                                           \
  X(Text, pathSendCode)                                                            \
  X(Text, pathResetPassword)                                                       \
  X(Text, pathChangePassword)                                                      \
  X(Text, pathCreateOrder)                                                         \
  X(Text, pathCreateOrderWeb)                                                      \
  X(Text, pathVerifyReceipt)                                                       \
  X(Text, pathOrderState)                                                          \
  X(Text, pathOrderStateWeb)                                                       \
  X(Text, pathReportRole)                                                          \
  X(Text, pathAttribution)                                                         \
  X(Text, pathServerEvent)                                                         \
  X(Text, pathServerText)                                                          \
  X(Text, pathPushConfig)                                                          \
  X(Text, pathDeleteAccount)                                                       \
  /* Device and application information: constants, status texts, key maps */      \
  X(DictValue, keyMapCommonParams)                                                 \
  X(DictValue, keyMapDeviceInfo)                                                   \
  X(Text, sdkVersion)                                                              \
  X(Text, sdkConstA)                                                               \
  X(Text, sdkConstB)                                                               \
  X(Text, deviceOsName)                                                            \
  X(Text, defaultsLanguagesKey)                                                    \
  X(Text, orientationPortrait)                                                     \
  X(Text, orientationLandscape)                                                    \
  X(Text, attStatusNotDetermined)                                                  \
  X(Text, attStatusRestricted)                                                     \
  X(Text, attStatusDenied)                                                         \
  X(Text, attStatusAuthorized)                                                     \
  X(Text, attStatusUnsupported)                                                    \
  X(Text, fmtAttStatusOther)                                                       \
  /* Account store: user-defaults keys */                                          \
  X(Text, keyCurrentAccount)                                                       \
  X(Text, keySavedAccounts)                                                        \
  /* Payment flow: channel markers, verification logs, key maps */                 \
  X(Text, iapChannelMarker)                                                        \
  X(Text, webPayMarker)                                                            \
  X(Text, logPayVerifyStart)                                                       \
  X(Text, logPayOrderFromRequest)                                                  \
  X(Text, logPayOrderFromRecord)                                                   \
  X(Text, logPayNoOrderId)                                                         \
  X(Text, logPayRequestOrderId)                                                    \
  X(Text, logPayRequestCreated)                                                    \
  X(Text, logPayVerifyMissingOrder)                                                \
  X(Text, logPayVerifyMissingReceipt)                                              \
  X(Text, logPayVerifyAttempt)                                                     \
  X(Text, logPayVerifySent)                                                        \
  X(Text, logPayVerifyFailed)                                                      \
  X(Text, logPayVerifyRetry)                                                       \
  X(Text, logPayVerifyGaveUp)                                                      \
  X(DictValue, payRequestKeyMap)                                                   \
  X(DictValue, roleInfoKeyMap)                                                     \
  X(DictValue, orderResultKeyMap)                                                  \
  X(DictValue, payChannelKeyMap)                                                   \
  X(DictValue, verifyRecordKeyMap)                                                 \
  /* Purchase engine: error domain and logs */                                     \
  X(Text, iapErrorDomain)                                                          \
  X(Text, logIapStoredOrder)                                                       \
  X(Text, logIapProductsReceived)                                                  \
  X(Text, logIapProductCount)                                                      \
  X(Text, logIapProductTitle)                                                      \
  X(Text, logIapProductDescription)                                                \
  X(Text, logIapProductPrice)                                                      \
  X(Text, logIapProductId)                                                         \
  X(Text, logIapProductCurrency)                                                   \
  X(Text, logIapPaymentAdded)                                                      \
  X(Text, logIapPurchasing)                                                        \
  X(Text, logIapNoPayload)                                                         \
  X(Text, logIapNoTransactionId)                                                   \
  X(Text, logIapPurchased)                                                         \
  X(Text, logIapFailed)                                                            \
  X(Text, logIapDeferred)                                                          \
  X(Text, logIapVerifyResult)                                                      \
  X(Text, logIapFinishing)                                                         \
  X(Text, logIapTransactionNotFound)                                               \
  X(Text, logIapReceiptRefreshed)                                                  \
  X(Text, logIapReceiptRefreshFailed)                                              \
  /* Integration manager: key map of the integration keys */                       \
  X(DictValue, integrationKeysKeyMap)                                              \
  /* Integration manager: adapter class names, first-lookup logs, dynamic calls */ \
  X(Text, adapterFacebookClass)                                                    \
  X(Text, adapterAppsFlyerClass)                                                   \
  X(Text, adapterFirebaseClass)                                                    \
  X(Text, adapterVkClass)                                                          \
  X(Text, adapterAdsClass)                                                         \
  X(Text, adapterExtraAnalyticsClass)                                              \
  X(Text, adapterPartnerClass)                                                     \
  X(Text, adapterLaunchClass)                                                      \
  X(Text, fmtAdapterFound)                                                         \
  X(Text, txtAdapterMissing)                                                       \
  X(Text, logFacebookAdapter)                                                      \
  X(Text, logAppsFlyerAdapter)                                                     \
  X(Text, logFirebaseAdapter)                                                      \
  X(Text, logVkAdapter)                                                            \
  X(Text, logAdsAdapter)                                                           \
  X(Text, logExtraAnalyticsAdapter)                                                \
  X(Text, logPartnerAdapter)                                                       \
  X(Text, logLaunchAdapter)                                                        \
  X(Text, logDynamicCall)                                                          \
  X(Text, logNoSignature)                                                          \
  X(Text, logArgCountMismatch)                                                     \
  /* Integration adapters: purchase content type, page and community addresses */  \
  X(Text, contentTypeValue)                                                        \
  X(Text, fmtFacebookProfileAppLink)                                               \
  X(Text, fmtFacebookProfileWebLink)                                               \
  X(Text, fmtVkClubAppLink)                                                        \
  X(Text, fmtVkClubWebLink)                                                        \
  /* Web pages and script bridge: action names, scripts, query keys, log */        \
  X(Text, actOpenPasswordPage)                                                     \
  X(Text, actOpenCodePage)                                                         \
  X(Text, actConfirmLogout)                                                        \
  X(Text, actLogout)                                                               \
  X(Text, actOpenLink)                                                             \
  X(Text, actOpenUserCenter)                                                       \
  X(Text, actCloseAllPages)                                                        \
  X(Text, actResetPurchases)                                                       \
  X(Text, actSendUserInfo)                                                         \
  X(Text, actDeleteAccount)                                                        \
  X(Text, actSendUserCenterUrl)                                                    \
  X(Text, actSendToken)                                                            \
  X(Text, actOpenNotice)                                                           \
  X(Text, actSaveScreenshot)                                                       \
  X(Text, actCloseTopPage)                                                         \
  X(Text, actCloseTopPage2)                                                        \
  X(Text, actShareFacebook)                                                        \
  X(Text, actOpenFacebookPage)                                                     \
  X(Text, actBindFacebook)                                                         \
  X(Text, actFriendFinder)                                                         \
  X(Text, jsUserInfo)                                                              \
  X(Text, jsUserCenterUrl)                                                         \
  X(Text, jsToken)                                                                 \
  X(Text, jsSaveResult)                                                            \
  X(Text, keyUserInfo)                                                             \
  X(Text, keyQueryLink)                                                            \
  X(Text, keyQueryImage)                                                           \
  X(Text, keyQueryNoticeKind)                                                      \
  X(Text, noticeKindValue)                                                         \
  X(Text, logScriptAction)                                                         \
  /* Push channel: settings and message keys, type and action values, key maps */  \
  X(Text, keyPushConfig)                                                           \
  X(Text, keyPushTopic)                                                            \
  X(Text, keyPushQos)                                                              \
  X(Text, keyPushTopicType)                                                        \
  X(Text, keyPushType)                                                             \
  X(Text, keyPushButtonTitle)                                                      \
  X(Text, keyPushButtonAction)                                                     \
  X(Text, keyPushActionType)                                                       \
  X(Text, keyPushActionLink)                                                       \
  X(Text, pushTypeBall)                                                            \
  X(Text, pushTypeMarquee)                                                         \
  X(Text, pushTypeAlert)                                                           \
  X(Text, pushTypeNotice)                                                          \
  X(Text, pushTypeWeb)                                                             \
  X(Text, pushTypeReconnect)                                                       \
  X(Text, pushTypeReview)                                                          \
  X(Text, pushWebOpen)                                                             \
  X(Text, pushTagExit)                                                             \
  X(Text, pushActionOpenLink)                                                      \
  X(Text, logPushMessage)                                                          \
  X(DictValue, keyMapPushConfig)                                                   \
  X(DictValue, keyMapPushMessage)                                                  \
  /* Logging: line, date and file formats, level names and markers */              \
  X(Text, fmtLogLine)                                                              \
  X(Text, fmtConsoleLine)                                                          \
  X(Text, fmtLogDate)                                                              \
  X(Text, fmtLogFileName)                                                          \
  X(Text, fmtLogQueueLabel)                                                        \
  X(Text, fmtLogFileHeader)                                                        \
  X(Text, logLevelName31)                                                          \
  X(Text, logLevelName15)                                                          \
  X(Text, logLevelName7)                                                           \
  X(Text, logLevelName3)                                                           \
  X(Text, logLevelName1)                                                           \
  X(Text, logLevelNameAll)                                                         \
  X(Text, logLevelMarker31)                                                        \
  X(Text, logLevelMarker15)                                                        \
  X(Text, logLevelMarker7)                                                         \
  X(Text, logLevelMarker3)                                                         \
  X(Text, logLevelMarker1)                                                         \
  X(Text, logLevelMarkerAll)                                                       \
  /* Logging: pretty-printer texts and formats */                                  \
  X(Text, fmtPrettyDate)                                                           \
  X(Text, fmtItemCount)                                                            \
  X(Text, fmtDataLength)                                                           \
  X(Text, fmtBinaryBody)                                                           \
  X(Text, fmtLongBodyLabel)                                                        \
  X(Text, txtNull)                                                                 \
  X(Text, txtEllipsis)                                                             \
  X(Text, txtNoHeaders)                                                            \
  X(Text, txtBodyLabel)                                                            \
  X(Text, txtNoError)                                                              \
  X(Text, txtErrorCodeLabel)                                                       \
  X(Text, txtErrorDescLabel)                                                       \
  X(Text, txtUserInfoLabel)

// Texts shared by the localized texts and the UI texts (both come from the same object).
#define SDK_LOCALIZED_TABLE_MODEL_ENTRIES(X) \
  /* Alerts: title and the two buttons */    \
  X(Text, txtAlertTitle)                     \
  X(Text, txtCancelled)                      \
  X(Text, txtConfirm)

#define SDK_LOCALIZED_TEXTS_ENTRIES(X)                         \
  /* Core: login, binding, payment and role-report outcomes */ \
  X(Text, txtRoleInfoIncomplete)                               \
  X(Text, txtLoginFailedTitle)                                 \
  X(Text, txtNoLoginMethod)                                    \
  X(Text, txtAlreadyBound)                                     \
  X(Text, txtLoginSuccess)                                     \
  X(Text, txtPaySuccess)                                       \
  X(Text, txtPayCancelled)                                     \
  /* Core: what an outside link asks before its action runs */ \
  X(Text, txtAskDeleteAccount)                                 \
  X(Text, txtAskResetPurchases)                                \
  X(Text, txtAskLogout)                                        \
  X(Text, txtAskOpenPage)                                      \
  X(Text, txtAskOpenSite)                                      \
  X(Text, txtAskPayment)                                       \
  X(Text, txtAskFacebook)                                      \
  X(Text, txtAskOtherAction)                                   \
  /* Account operations: failure titles, a cancelled login */  \
  X(Text, txtRegisterFailedTitle)                              \
  X(Text, txtSocialLoginCancelled)                             \
  /* Payments: flow messages, engine progress and errors */    \
  X(Text, txtPayParamsMissing)                                 \
  X(Text, txtNoPayChannel)                                     \
  X(Text, txtPayTypeUnsupported)                               \
  X(Text, txtWebPayQuestion)                                   \
  X(Text, txtPayOrderFailed)                                   \
  X(Text, txtIapRequesting)                                    \
  X(Text, txtIapPaying)                                        \
  X(Text, txtIapRestoring)                                     \
  X(Text, txtIapVerifying)                                     \
  X(Text, txtResetting)                                        \
  X(Text, txtResetDone)                                        \
  X(Text, txtIapBusy)                                          \
  X(Text, txtIapBadParams)                                     \
  X(Text, txtIapError40003)                                    \
  X(Text, txtIapNoProduct)                                     \
  X(Text, txtIapError40005)                                    \
  X(Text, txtIapVerifyFailed)                                  \
  X(Text, txtIapProductRequestFailed)                          \
  X(Text, txtIapNotStarted)                                    \
  X(Text, txtIapUnfinished)                                    \
  /* Start-up: init failure alert */                           \
  X(Text, txtInitFailedTitle)                                  \
  /* Start-up notices: update alert */                         \
  X(Text, txtNoticeTitle)                                      \
  X(Text, txtNoticeUpdate)                                     \
  X(Text, txtNoticeLater)

#define SDK_TABLE_DECLARE_ENTRY(kind, name) kind name{};
#define SDK_TABLE_DESCRIBE_ENTRY(kind, name) f.add(#name, &Self::name);

// Holds the entries common to the string table and the UI theme, so each is declared once; moving
// one into StringTable takes it away from code that has only a TableModel. The struct passes
// itself to RecordOf, which gives the base the concrete type at compile time, with no virtual call
// needed to reach static members such as kTypeName and describe. The struct is still incomplete
// while its base is being instantiated, so RecordOf can use those members only in code
// instantiated later, such as function bodies.
struct TableModel : RecordOf<TableModel> {
  // The string is typed by hand and the compiler does not compare it with the struct's name, so a
  // rename has to change both. Being static, it can be read without a record and takes no room in
  // one.
  static constexpr const char* kTypeName = "TableModel";
  using Integer = tables::Integer;
  using Real = tables::Real;
  // The two aliases above have to come first: X(Real, pageWidth) expands to Real pageWidth{};, and
  // the type name is looked up at that point in the class body. Icons and method identifiers pair
  // up by name and not by position, since the icons run Facebook then Vk while the identifiers run
  // Vk then Facebook. iconAccountPhone has no methodIdPhone beside it because keyPhone doubles as
  // the phone login's identifier, so changing keyPhone affects both the request key and that login
  // method.
  SDK_TABLE_MODEL_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<TableModel>& f);
};

// Lists only its own entries; the second argument to RecordOf is what ties it to the shared ones
// in TableModel. Registration is split the same way: StringTable::describe adds the entries of
// SDK_STRING_TABLE_ENTRIES and nothing else, while countryKeyMap, keyPhone and the rest of the
// shared group are added by TableModel::describe. Both have to run for a string table to have its
// full set registered. This struct has no Integer alias of its own either, although its list uses
// that kind, so the TableModel link should not be dropped without providing one.
struct StringTable : RecordOf<StringTable, TableModel> {
  // Declared again so that StringTable::kTypeName gives this string: a member declared in the
  // struct hides one of the same name that comes through a base. If this line were removed, the
  // name could resolve to TableModel's string with no compile error, and the two tables would then
  // identify themselves alike.
  static constexpr const char* kTypeName = "StringTable";
  // No fallback is set here: maxInflatedBytes starts at 0, and the 32 MiB (33554432 bytes) that 0
  // stands for has to be applied by the code that reads it. Some names are close but separate:
  // loginTypePartner here and partnerLoginType in TableModel are two members with their own
  // values, as are appKey and appKeyDefault, so setting one does not set the other. The act
  // entries are not the whole set of action names, because payHandlerName and
  // userCenterHandlerName, from the shared list, are compared as actions too. The answer codes are
  // Text while serverRefusalCode is Integer, so they cannot be compared directly.
  SDK_STRING_TABLE_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<StringTable>& f);
};

// Starts a second chain of records, separate from TableModel and StringTable: the two chains have
// no list in common, so an entry added to one does not appear in the other. TableModel's Integer
// and Real aliases do not reach this struct or LocalizedTexts. Their lists hold only Text for now;
// a numeric entry would need those names brought into scope here first, above the list expansion.
struct LocalizedTableModel : RecordOf<LocalizedTableModel> {
  // LocalizedTexts has a constant of the same name, and static members are not virtual. Code that
  // handles a LocalizedTexts through this type therefore reads this string and not the derived
  // one; the type named in the code decides, not the object.
  static constexpr const char* kTypeName = "LocalizedTableModel";
  // The entry macro is passed by its bare name. With no parenthesis after it, the preprocessor
  // leaves it alone until the list has put it in front of an entry's arguments. X(Text,
  // txtConfirm) thus first becomes SDK_TABLE_DECLARE_ENTRY(Text, txtConfirm) and then Text
  // txtConfirm{};. The lists can serve both declaring and describing for this reason, and a third
  // use needs only another macro that takes a kind and a name.
  SDK_LOCALIZED_TABLE_MODEL_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<LocalizedTableModel>& f);
};

// A full set is fifteen texts: the twelve of its own list plus txtAlertTitle, txtCancelled and
// txtConfirm, which LocalizedTableModel declares and registers. LocalizedTexts::describe adds just
// the twelve, so seeing no alert buttons there does not mean they were forgotten. Adding them to
// this struct's list as well would create second members beside the shared ones.
struct LocalizedTexts : RecordOf<LocalizedTexts, LocalizedTableModel> {
  // Has to differ from LocalizedTableModel's string, which it hides, for the two types to be told
  // apart by name.
  static constexpr const char* kTypeName = "LocalizedTexts";
  // The order of the list sets the order of the members and, through LocalizedTexts::describe, the
  // order of the f.add calls. Moving an entry cannot attach a string to the wrong member, since
  // both arguments of its f.add call are made from the same name. An entry taken out of the list
  // loses its member and its registration together, so code that still uses it stops compiling.
  SDK_LOCALIZED_TEXTS_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<LocalizedTexts>& f);
};

// Country list records (the list file of the bundle).
struct CountryRecord : RecordOf<CountryRecord> {
  // Names the type of a single record, not the country list as a whole.
  static constexpr const char* kTypeName = "CountryRecord";
  // Repeats the name of the DictValue entry countryKeyMap from SDK_TABLE_MODEL_ENTRIES; the map
  // itself is held there and not in the country records. This is a plain string, so the compiler
  // does not link it to that entry: renaming the entry still compiles but leaves this constant
  // with a name that is no longer registered. Change the two together. The other records in this
  // header have no such constant.
  static constexpr const char* kKeyMapEntry = "countryKeyMap";
  // These members are written out instead of coming from an entry list, so a new one needs two
  // edits: the declaration here and an add call in CountryRecord::describe. With only the first,
  // the code compiles, but the member is not registered and keeps its default.
  Text name;
  // Kept beside dialCode because a dialling code alone does not single out a country: the United
  // States and Canada share 1. Two records can therefore agree in dialCode and still be different
  // countries, so a search by dialCode has to expect more than one match.
  Text regionCode;
  // Held as Text because a dialling code is an identifier and not a quantity. A number would lose
  // a leading plus sign or zeros, turning 0044 into 44. Comparison is by characters as well, so
  // +44 and 44 do not match unless the caller first brings them to one form.
  Text dialCode;
  // Static because it describes the type and needs no record: it hands over member pointers such
  // as &CountryRecord::name, which say where a member lies in a CountryRecord and get applied to a
  // particular one later. It must therefore not depend on any record's values. The strings it
  // registers are the C++ member names.
  static void describe(Fields<CountryRecord>& f);
};

}  // namespace sdk
