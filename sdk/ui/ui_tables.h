// The two UI tables: the theme (colours as hexadecimal text, sizes in points, image names, fixed
// titles, keys and marker values) filled from the string-table file, and the player-facing texts
// filled from the per-language object of the localized-texts file. Both are records over the
// same objects as the string table and the localized texts, so they share those tables' bases.
//
// Entries are declared below, one X(kind, name) each, grouped by the screens that read them; add
// a new entry to its group and to the sample bundles (tools/sdk-bundle/make_sample_bundles.py).
#pragma once

#include "sdk/resources/tables.h"

namespace sdk {

#define SDK_UI_THEME_ENTRIES(X)                                                         \
  /* Theme colours (hexadecimal text), used when the server gives none */               \
  X(Text, pageBackgroundColor)                                                          \
  X(Text, primaryColor)                                                                 \
  X(Text, navButtonColor)                                                               \
  /* Standard controls: field height (also the eye button's side), user-center panel */ \
  X(Real, fieldHeight)                                                                  \
  X(Real, userCenterPanelSizeDefault)                                                   \
  /* Pages: back and close buttons, margins, the window keyboard avoidance skips */     \
  X(Text, backButtonTitle)                                                              \
  X(Text, closeButtonTitle)                                                             \
  X(Real, navButtonSize)                                                                \
  X(Real, pageMargin)                                                                   \
  X(Text, keyboardSkipWindowClass)                                                      \
  /* Widgets: dial prefix, bundle images, loading box */                                \
  X(Text, dialPrefix)                                                                   \
  X(Text, iconDropDown)                                                                 \
  X(Text, iconCheckboxOff)                                                              \
  X(Text, iconCheckboxOn)                                                               \
  X(Real, loadingBoxSize)                                                               \
  X(Real, loadingSpacing)                                                               \
  /* Floating ball: stored centre, badge message keys and type values */                \
  X(Text, ballPositionKey)                                                              \
  X(Text, badgeTypeKey)                                                                 \
  X(Text, badgeLinkKey)                                                                 \
  X(Text, badgeTypeShow)                                                                \
  X(Text, badgeTypeHide)                                                                \
  X(Text, badgeTypeShowUntilTap)                                                        \
  /* Login and account pages: shortest name and password, the code types sent */        \
  X(Integer, minCredentialLength)                                                       \
  X(Text, codeTypeLogin)                                                                \
  X(Text, codeTypeResetPassword)                                                        \
  X(Text, codeTypeBindPhone)

#define SDK_UI_TEXTS_ENTRIES(X)                                                \
  /* Standard fields: placeholders */                                          \
  X(Text, txtPlaceholderCode)                                                  \
  X(Text, txtPlaceholderPhone)                                                 \
  X(Text, txtPlaceholderAccount)                                               \
  X(Text, txtPlaceholderPassword)                                              \
  X(Text, txtPlaceholderNewPassword)                                           \
  /* Widgets: loading text, code button, agreement label, country search */    \
  X(Text, txtLoading)                                                          \
  X(Text, txtGetCode)                                                          \
  X(Text, txtResendCode)                                                       \
  X(Text, txtAgreementSentence)                                                \
  X(Text, uiAgreementName)                                                     \
  X(Text, txtSearchCountry)                                                    \
  /* Floating ball: hide zone and its confirmation */                          \
  X(Text, txtBallZone)                                                         \
  X(Text, txtHideBallConfirm)                                                  \
  /* Login and account pages: validation, toasts, agreement prompt, buttons */ \
  X(Text, uiEnterPhone)                                                        \
  X(Text, uiEnterCode)                                                         \
  X(Text, uiNameTooShort)                                                      \
  X(Text, uiPasswordTooShort)                                                  \
  X(Text, uiCodeSent)                                                          \
  X(Text, uiPasswordResetToast)                                                \
  X(Text, uiPhoneBoundToast)                                                   \
  X(Text, uiAgreementPrompt)                                                   \
  X(Text, uiAcceptButton)                                                      \
  X(Text, uiRejectButton)                                                      \
  X(Text, txtContactTitle)                                                     \
  X(Text, uiRegisterButton)                                                    \
  X(Text, uiOtherAccountButton)                                                \
  X(Text, uiLoginButton)                                                       \
  X(Text, uiRegisterLink)                                                      \
  X(Text, uiForgotPasswordLink)                                                \
  /* Login and account pages: titles */                                        \
  X(Text, uiAccountLoginTitle)                                                 \
  X(Text, uiRegisterTitle)                                                     \
  X(Text, uiPhoneLoginTitle)                                                   \
  X(Text, uiResetPasswordTitle)                                                \
  X(Text, uiBindPhoneTitle)                                                    \
  X(Text, uiSavedAccountsTitle)                                                \
  X(Text, uiLinkedAccountTitle)                                                \
  /* Saved-account list: last login and its relative times */                  \
  X(Text, uiLastLoginLabel)                                                    \
  X(Text, uiJustNow)                                                           \
  X(Text, uiMinutesAgo)                                                        \
  X(Text, uiToday)                                                             \
  X(Text, uiYesterday)

struct UiTheme : RecordOf<UiTheme, TableModel> {
  static constexpr const char* kTypeName = "UiTheme";
  SDK_UI_THEME_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<UiTheme>& f);
};

struct UiTexts : RecordOf<UiTexts, LocalizedTableModel> {
  static constexpr const char* kTypeName = "UiTexts";
  SDK_UI_TEXTS_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<UiTexts>& f);
};

}  // namespace sdk
