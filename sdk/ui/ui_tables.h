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
  /* Contact page: colours, symbols, link formats, footer, hidden entries, sizes */     \
  X(Text, contactBackgroundColor)                                                       \
  X(Text, contactTitleColor)                                                            \
  X(Text, contactFooterColor)                                                           \
  X(Text, symbolHeader)                                                                 \
  X(Text, symbolContactA)                                                               \
  X(Text, symbolContactB)                                                               \
  X(Text, symbolSupport)                                                                \
  X(Text, contactLinkFormatA)                                                           \
  X(Text, contactLinkFormatB)                                                           \
  X(Text, versionFormat)                                                                \
  X(Real, diagnosticsTapCount)                                                          \
  X(Real, diagnosticsCornerSize)                                                        \
  X(Real, contactRowHeight)                                                             \
  X(Real, contactCornerRadius)                                                          \
  /* Credentials card: parameter keys, the photo permission key, the picture's crop */  \
  X(Text, cardAccountKey)                                                               \
  X(Text, cardPasswordKey)                                                              \
  X(Text, photoPermissionKey)                                                           \
  X(Real, cardCropBottom)                                                               \
  /* Floating ball: stored centre, badge message keys and type values */                \
  X(Text, ballPositionKey)                                                              \
  X(Text, badgeTypeKey)                                                                 \
  X(Text, badgeLinkKey)                                                                 \
  X(Text, badgeTypeShow)                                                                \
  X(Text, badgeTypeHide)                                                                \
  X(Text, badgeTypeShowUntilTap)                                                        \
  /* Log viewer: day titles; diagnostics: snapshot titles, drill-down key share */      \
  X(Text, fmtLogDay)                                                                    \
  X(Text, diagSectionApp)                                                               \
  X(Text, diagSectionServer)                                                            \
  X(Text, diagSectionCommon)                                                            \
  X(Text, diagSectionDevice)                                                            \
  X(Text, diagSectionFeatures)                                                          \
  X(Text, diagSectionIntegrations)                                                      \
  X(Real, diagContainerKeyShare)                                                        \
  /* Channel page: badge markers, radio images, page extent, row sizes */               \
  X(Text, badgeHighlightStart)                                                          \
  X(Text, badgeHighlightEnd)                                                            \
  X(Text, iconRadioOff)                                                                 \
  X(Text, iconRadioOn)                                                                  \
  X(Real, channelPageExtent)                                                            \
  X(Real, channelCornerRadius)                                                          \
  X(Real, channelRowHeight)                                                             \
  X(Real, channelIconSize)                                                              \
  X(Real, channelNameFontSize)                                                          \
  X(Real, channelBadgeFontSize)                                                         \
  X(Real, channelNameSpacing)                                                           \
  /* Login and account pages: shortest name and password, the code types sent */        \
  X(Integer, minCredentialLength)                                                       \
  X(Text, codeTypeLogin)                                                                \
  X(Text, codeTypeResetPassword)                                                        \
  X(Text, codeTypeBindPhone)                                                            \
  /* Web pages: user script, header, scheme, finish scripts, prompt answer */           \
  X(Text, webUserScript)                                                                \
  X(Text, tokenHeaderField)                                                             \
  X(Text, webSchemePrefix)                                                              \
  X(Text, webTrustedHosts)                                                              \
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
  X(Text, textDocumentMarker)                                                           \
  X(Text, agreementDocument1)                                                           \
  X(Text, agreementDocument2)                                                           \
  X(Text, keyUserPhone)                                                                 \
  X(Text, keyUserLoginType)                                                             \
  X(Text, keyUserFacebookBound)                                                         \
  X(Text, keyUserVkBound)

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
  /* Contact page: title, rows, support button, missing-value toasts */        \
  X(Text, txtContactTitle)                                                     \
  X(Text, txtContactA)                                                         \
  X(Text, txtContactB)                                                         \
  X(Text, txtSupportButton)                                                    \
  X(Text, txtContactAMissing)                                                  \
  X(Text, txtContactBMissing)                                                  \
  X(Text, txtSupportMissing)                                                   \
  /* Credentials card: notice, captions, buttons, save outcome */              \
  X(Text, txtCardNotice)                                                       \
  X(Text, txtAccountLabel)                                                     \
  X(Text, txtPasswordLabel)                                                    \
  X(Text, txtSaveToAlbum)                                                      \
  X(Text, txtSkip)                                                             \
  X(Text, txtSaveFailed)                                                       \
  X(Text, txtSaved)                                                            \
  /* Floating ball: hide zone and its confirmation */                          \
  X(Text, txtBallZone)                                                         \
  X(Text, txtHideBallConfirm)                                                  \
  /* Log viewer: title, states, day and share sheets; diagnostics: copy */     \
  X(Text, txtLogViewerTitle)                                                   \
  X(Text, txtNoFileLogger)                                                     \
  X(Text, txtNoLogs)                                                           \
  X(Text, txtNoLogFiles)                                                       \
  X(Text, txtAllLogs)                                                          \
  X(Text, txtToday)                                                            \
  X(Text, txtYesterday)                                                        \
  X(Text, txtChooseDate)                                                       \
  X(Text, txtNothingTitle)                                                     \
  X(Text, txtShareTitle)                                                       \
  X(Text, txtShareAll)                                                         \
  X(Text, fmtShareFile)                                                        \
  X(Text, txtOk)                                                               \
  X(Text, txtCancel)                                                           \
  X(Text, txtCopied)                                                           \
  /* Channel page: title, pay button, header captions */                       \
  X(Text, txtChannelPageTitle)                                                 \
  X(Text, txtPayButton)                                                        \
  X(Text, txtChannelHeaderA)                                                   \
  X(Text, txtChannelHeaderB)                                                   \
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
  X(Text, uiYesterday)                                                         \
  /* Web pages: script-action outcomes, password and agreement pages */        \
  X(Text, txtLogoutQuestion)                                                   \
  X(Text, txtAccountDeleted)                                                   \
  X(Text, txtBindSuccess)                                                      \
  X(Text, txtPasswordChanged)                                                  \
  X(Text, uiPasswordSubmit)                                                    \
  X(Text, uiAgreementTab1)                                                     \
  X(Text, uiAgreementTab2)                                                     \
  X(Text, uiAgreementAccept)                                                   \
  X(Text, uiAgreementDecline)

// The struct passes itself to its base, so RecordOf is instantiated while UiTheme is still
// incomplete: the base can use kTypeName, describe or the entries inside its member function
// bodies, but cannot depend on them for its own layout. Three kinds occur here. Text covers
// colours, keys, image names and scripts, Real covers sizes and also diagnosticsTapCount, and
// Integer is used for minCredentialLength alone. Changing an entry's kind changes its declaration
// and its description together, so the code that reads the entry has to be checked as well.
struct UiTheme : RecordOf<UiTheme, TableModel> {
  // A literal that does not follow a rename of the struct; the two have to be kept in step by
  // hand.
  static constexpr const char* kTypeName = "UiTheme";
  // The list names only its parameter X, so SDK_TABLE_DECLARE_ENTRY has to be defined by this
  // line, not by the line that defines the list. Entries expand in list order, and the group notes
  // leave nothing behind, so moving an entry to another group changes its place in the record but
  // not its name or kind. The names land in the same scope as kTypeName and describe, so an entry
  // must not reuse either of those, nor appear twice in the list.
  SDK_UI_THEME_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<UiTheme>& f);
};

// Differs from UiTheme in its second base argument, LocalizedTableModel, which is what makes its
// entries per-language. That decides where a new text goes: closeButtonTitle is a title but sits
// in the theme because it is fixed, while txtCancel sits here because it changes with the
// language. All entries are Text, format strings such as fmtShareFile included, so the prefixes
// txt, ui and fmt make no difference to how an entry is declared. The two records are separate
// scopes, so a name in one list does not clash with the same name in the other.
struct UiTexts : RecordOf<UiTexts, LocalizedTableModel> {
  // Has to differ from the theme's name for the two records to be told apart by it.
  static constexpr const char* kTypeName = "UiTexts";
  // Only the declaring half is expanded in the header; the describing half is expanded in
  // ui_tables.cpp and so compiled once. An edit to the list therefore changes this struct for each
  // file that includes the header, and all of them must be rebuilt together, since code built
  // against the old list would disagree with the new one about the record's contents. The list
  // macros themselves ignore the namespace and stay defined for the includers, so their names must
  // be unique across the program's headers.
  SDK_UI_TEXTS_ENTRIES(SDK_TABLE_DECLARE_ENTRY)
  static void describe(Fields<UiTexts>& f);
};

}  // namespace sdk
