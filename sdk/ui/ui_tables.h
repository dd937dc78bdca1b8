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
  /* Web pages: user script, header, scheme, finish scripts, prompt answer */           \
  X(Text, webUserScript)                                                                \
  X(Text, tokenHeaderField)                                                             \
  X(Text, webSchemePrefix)                                                              \
  X(Text, finishScript1)                                                                \
  X(Text, finishScript2)                                                                \
  X(Text, finishScript3)                                                                \
  X(Text, promptAnswer)                                                                 \
  X(Text, iconPanelClose)                                                               \
  /* Notice page: parameter keys and the confirming host */                             \
  X(Text, noticeSizeKey)                                                                \
  X(Text, noticeWidthKey)                                                               \
  X(Text, noticeHeightKey)                                                              \
  X(Text, noticeUrlKey)                                                                 \
  X(Text, noticeShowCloseKey)                                                           \
  X(Text, noticeOutsideCloseKey)                                                        \
  X(Text, noticeTransparentKey)                                                         \
  X(Text, noticeCallbackKey)                                                            \
  X(Text, noticeConfirmHost)                                                            \
  /* Password and agreement pages; the user information's extra account keys */         \
  X(Real, minCredentialLength)                                                          \
  X(Text, textDocumentMarker)                                                           \
  X(Text, agreementDocument1)                                                           \
  X(Text, agreementDocument2)                                                           \
  X(Text, keyUserPhone)                                                                 \
  X(Text, keyUserLoginType)                                                             \
  X(Text, keyUserFacebookBound)                                                         \
  X(Text, keyUserVkBound)

#define SDK_UI_TEXTS_ENTRIES(X)                                             \
  /* Standard fields: placeholders */                                       \
  X(Text, txtPlaceholderCode)                                               \
  X(Text, txtPlaceholderPhone)                                              \
  X(Text, txtPlaceholderAccount)                                            \
  X(Text, txtPlaceholderPassword)                                           \
  X(Text, txtPlaceholderNewPassword)                                        \
  /* Widgets: loading text, code button, agreement label, country search */ \
  X(Text, txtLoading)                                                       \
  X(Text, txtGetCode)                                                       \
  X(Text, txtResendCode)                                                    \
  X(Text, txtAgreementSentence)                                             \
  X(Text, uiAgreementName)                                                  \
  X(Text, txtSearchCountry)                                                 \
  /* Floating ball: hide zone and its confirmation */                       \
  X(Text, txtBallZone)                                                      \
  X(Text, txtHideBallConfirm)                                               \
  /* Web pages: script-action outcomes, password and agreement pages */     \
  X(Text, txtLogoutQuestion)                                                \
  X(Text, txtAccountDeleted)                                                \
  X(Text, txtBindSuccess)                                                   \
  X(Text, txtPasswordChanged)                                               \
  X(Text, uiPasswordTooShort)                                               \
  X(Text, uiPasswordSubmit)                                                 \
  X(Text, uiAgreementTab1)                                                  \
  X(Text, uiAgreementTab2)                                                  \
  X(Text, uiAgreementAccept)                                                \
  X(Text, uiAgreementDecline)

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
