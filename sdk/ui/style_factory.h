// Where every SDK screen takes its look from: the two UI tables, the theme colours (the
// server's, else the theme's), the standard sizes, and ready-made controls. Class-level
// operations only; main thread only. Each control operation answers a new, unattached control.
//
// A colour that is missing or does not parse is no colour: the control then keeps the toolkit's
// default for that property. A missing bundle image is no image. Controls are built even when
// the tables could not be read, with empty texts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/text_field.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/ui_tables.h"

namespace sdk {

struct LoginMethod;

// A picture button with its title below it: what a login method looks like. The container is
// clear and the caller gives it its frame; the button fills it, the title label hangs below it
// (8 points down, as wide as the container), outside the container's bounds.
class IconButtonView : public platform::ui::View {
 public:
  IconButtonView();
  std::string className() const override { return "IconButtonView"; }
  const platform::ui::ButtonPtr& button() const { return button_; }
  const platform::ui::LabelPtr& titleLabel() const { return titleLabel_; }
  void setTitleLabel(platform::ui::LabelPtr label);
  void layoutSubviews() override;

 private:
  platform::ui::ButtonPtr button_;
  platform::ui::LabelPtr titleLabel_;
};
using IconButtonViewPtr = std::shared_ptr<IconButtonView>;

// One row of the saved-account list: the name ("" when the account has none), the bundle image
// name of its login type's icon (the theme's value), and its last login time as stored.
struct SavedAccountRow {
  std::string name;
  Text icon;
  Text lastLoginTime;
  std::string userId;  // the record's own identity: two records may share a name
};

class StyleFactory {
 public:
  using Action = platform::ui::Control::Action;

  // ---- tables (read on first use, then kept for the process) ----
  static std::shared_ptr<UiTheme> uiTheme();
  static std::shared_ptr<UiTexts> uiTexts();
  // Tests: read both tables again on next use, and build the login-method icon map again.
  static void resetForTesting();

  // ---- values ----
  // The server's theme colour of the same name when it sent one, else the theme's; computed on
  // every call, so colours follow the init answer as soon as it is stored.
  static std::optional<Color> pageBackgroundColor();
  static std::optional<Color> primaryColor();
  static std::optional<Color> navButtonColor();
  static platform::ui::Size pageSize();
  // The server's panel size, or the theme's default when the server's is 0.
  static double userCenterPanelSize();
  static Text userCenterPanelColor();
  static Text floatingBallIconUrl();
  static Text documentLinkA();
  static Text documentLinkB();
  static bool accountCreationHidden();
  static bool hideCloseButton();
  // Absent when nobody is logged in.
  static Text currentAccountName();
  static Text currentAccountToken();
  // The login state goes back to 0 (logged out) unless it is 3 (logged in): a login page closed
  // half-way must not leave a login pending.
  static void clearPendingLoginState();
  // The saved accounts, newest login first.
  static std::vector<SavedAccountRow> savedAccountRows();

  // ---- controls ----
  static platform::ui::LabelPtr makeLabel(const std::string& text);
  static platform::ui::ButtonPtr makeTextButton(const std::string& title);
  static platform::ui::ButtonPtr makeMainButton(const std::string& title);
  // The logo picture from the server's address, or the app's display name as a title.
  static platform::ui::ViewPtr makeLogoView();
  static platform::ui::TextFieldPtr makeField(const std::string& placeholder, bool secure);
  static platform::ui::TextFieldPtr makeCodeField();
  static platform::ui::TextFieldPtr makePhoneField();
  static platform::ui::TextFieldPtr makeAccountField();
  // Secure, with the eye button in its right view (see eyeButtonOf). The page wires the button:
  // a tap toggles secure entry and the button's selected state.
  static platform::ui::TextFieldPtr makePasswordField(bool newPassword);
  // The eye button of a password field, or null for another field.
  static platform::ui::ButtonPtr eyeButtonOf(const platform::ui::TextFieldPtr& field);
  // One icon button per login method of the init answer, in its order; each button's
  // accessibility identifier is the method's identifier, by which `action` tells them apart.
  static std::vector<IconButtonViewPtr> makeLoginMethodButtons(Action action);
  // `image` is an address (downloaded and cached; set when it arrives) or a bundle image name
  // (drawn as a template in the primary colour).
  static IconButtonViewPtr makeIconButton(const Text& title, const std::optional<Color>& titleColor,
                                          const Text& image, const Text& identifier, Action action);
  // An empty view of that size as the field's left (right) view, always shown.
  static void setLeftPadding(const platform::ui::TextFieldPtr& field, double width, double height);
  static void setRightArea(const platform::ui::TextFieldPtr& field, double width, double height);

  // The method's icon: its own when not blank, else the theme's icon for its identifier (then
  // stored into the record, so the lookup is made once per record).
  static Text loginMethodImage(LoginMethod& method);
};

}  // namespace sdk
