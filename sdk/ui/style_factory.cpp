/*
 * Builds the look of the SDK's screens from two sources: resource tables that are read once and
 * cached, and the server's feature config, which is asked for again on every call. A control takes
 * its colours, sizes and texts when it is made, so a config that arrives later changes new
 * controls only. Login-method buttons join both sources: the config lists the methods, and a
 * method without an icon gets one from a map built out of the theme. Controls come back
 * unattached, and wiring such as the password field's eye button is left to the page.
 */
#include "sdk/ui/style_factory.h"

#include <limits>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/value.h"
#include "platform/ui/layout.h"
#include "platform/ui/remote_image.h"
#include "sdk/account/account_store.h"
#include "sdk/config/config_records.h"
#include "sdk/config/sdk_config.h"
#include "sdk/net/app_info.h"
#include "sdk/resources/resource_loader.h"

namespace sdk {

using namespace platform::ui;

namespace {

// The phone's light and dark grey.
const Color kLightGray = Color::gray(2.0 / 3);
const Color kDarkGray = Color::gray(1.0 / 3);

// Main thread only, like every reader of the tables.
struct Tables {
  // Null until the first read; the accessors load a table only while its pointer is null.
  std::shared_ptr<UiTheme> theme;
  std::shared_ptr<UiTexts> texts;
};
// The object is allocated once and never deleted, so it stays usable while other static objects
// are destroyed at exit. iconMap does the same.
Tables& cachedTables() {
  static auto* t = new Tables();
  return *t;
}

// Login-method identifier → icon name, built once from the theme. Guarded, since it is the one
// lazily built value of the factory that is not a plain table read.
struct IconMap {
  std::mutex mutex;
  // No value means not built yet, which differs from a map that was built and came out empty.
  std::optional<std::unordered_map<std::string, Text>> map;
};
IconMap& iconMap() {
  static auto* m = new IconMap();
  return *m;
}

// Answers none both for an absent identifier and for one the theme does not list. The lock covers
// building and lookup together, so a caller cannot see a half-filled map. emplace leaves an
// existing key alone, so the order of the pairs matters: the partner type comes last and cannot
// replace the icon of an earlier method with the same identifier.
Text iconForMethod(const Text& methodId) {
  auto& m = iconMap();
  std::lock_guard lock(m.mutex);
  if (!m.map) {
    auto theme = StyleFactory::uiTheme();
    m.map.emplace();
    // The first pair wins where two identifier entries hold the same text.
    for (const auto& [id, icon] : {std::pair{&theme->methodIdGuest, &theme->iconAccountGuest},
                                   {&theme->keyPhone, &theme->iconAccountPhone},
                                   {&theme->methodIdName, &theme->iconAccountName},
                                   {&theme->methodIdVk, &theme->iconAccountVk},
                                   {&theme->methodIdFacebook, &theme->iconAccountFacebook},
                                   {&theme->partnerLoginType, &theme->iconAccountGuest}})
      if (*id) m.map->emplace(**id, *icon);
  }
  if (!methodId) return std::nullopt;
  auto it = m.map->find(*methodId);
  return it == m.map->end() ? std::nullopt : it->second;
}

// May be null, so each caller here tests the config, and then the optional section it needs,
// before reading an entry.
std::shared_ptr<FeatureConfig> features() {
  return SdkConfig::shared().featureConfig();
}

// The server's colour text when present, else the theme's.
std::optional<Color> themeColor(Text ThemeColors::*serverEntry, Text UiTheme::*themeEntry) {
  // The choice depends on whether the server's text is present, not on whether it parses. If the
  // server sends "red", the result is no colour and the theme's entry is not consulted. The member
  // pointers let one function serve all the theme colours.
  auto config = features();
  if (config && config->themeColors && (*config->themeColors).*serverEntry)
    return colorFromHex((*config->themeColors).*serverEntry);
  return colorFromHex((*StyleFactory::uiTheme()).*themeEntry);
}

double fieldHeight() {
  return StyleFactory::uiTheme()->fieldHeight;
}

}  // namespace

IconButtonView::IconButtonView() {
  setBackgroundColor(Color::clear());
  button_ = std::make_shared<Button>(Button::Type::Custom);
  // Aspect fill can make the picture larger than the button, so the overflow is clipped. The title
  // is a subview of the container, not of the button, and so is not cut off by this.
  button_->setClipsToBounds(true);
  button_->contentEdgeInsets = {};
  button_->contentHorizontalAlignment = ContentHorizontalAlignment::Fill;
  button_->contentVerticalAlignment = ContentVerticalAlignment::Fill;
  button_->imageView()->contentMode = ContentMode::ScaleAspectFill;
  addSubview(button_);
}

// The old label must leave the view first, or it would stay on screen beside the new one. Null is
// allowed and simply removes the title. The frame is not set here but in layoutSubviews, hence the
// layout request.
void IconButtonView::setTitleLabel(LabelPtr label) {
  if (titleLabel_) titleLabel_->removeFromSuperview();
  titleLabel_ = std::move(label);
  if (titleLabel_) addSubview(titleLabel_);
  setNeedsLayout();
}

void IconButtonView::layoutSubviews() {
  Rect b = bounds();
  button_->setFrame(b);
  if (titleLabel_) {
    // The infinite height lets the label ask for as many lines as it needs at the container's
    // width. In a container of 40 by 40 with its origin at 0, the title starts at y = 48.
    double h = titleLabel_->sizeThatFits({b.width(), std::numeric_limits<double>::infinity()}).height;
    titleLabel_->setFrame({b.minX(), b.maxY() + 8, b.width(), h});
  }
}

// ---- tables ----

std::shared_ptr<UiTheme> StyleFactory::uiTheme() {
  // Callers share one table object. Holding the returned pointer keeps that table alive even after
  // resetForTesting drops the cached one.
  auto& t = cachedTables();
  if (!t.theme) t.theme = ResourceLoader::loadStringTableAs<UiTheme>();
  return t.theme;
}

std::shared_ptr<UiTexts> StyleFactory::uiTexts() {
  // Whichever localized table is loaded first stays in use until the cache is reset.
  auto& t = cachedTables();
  if (!t.texts) t.texts = ResourceLoader::loadLocalizedTableAs<UiTexts>();
  return t.texts;
}

// The icon map is built from the theme, so both have to go; a map left behind would keep answering
// with the old theme's icons. Nothing is read again until the next use.
void StyleFactory::resetForTesting() {
  cachedTables() = {};
  auto& m = iconMap();
  std::lock_guard lock(m.mutex);
  m.map.reset();
}

// ---- values ----

std::optional<Color> StyleFactory::pageBackgroundColor() {
  return themeColor(&ThemeColors::pageBackgroundColor, &UiTheme::pageBackgroundColor);
}
std::optional<Color> StyleFactory::primaryColor() {
  return themeColor(&ThemeColors::primaryColor, &UiTheme::primaryColor);
}
std::optional<Color> StyleFactory::navButtonColor() {
  return themeColor(&ThemeColors::navButtonColor, &UiTheme::navButtonColor);
}

Size StyleFactory::pageSize() {
  auto theme = uiTheme();
  return {theme->pageWidth, theme->pageHeight};
}

double StyleFactory::userCenterPanelSize() {
  auto config = features();
  // A missing config, a missing section and a size sent as 0 all end up as 0 here, and so all take
  // the theme's default.
  double size = config && config->serviceLinks ? config->serviceLinks->panelSize : 0;
  return size == 0 ? uiTheme()->userCenterPanelSizeDefault : size;
}

// Unlike the panel size, this has no theme fallback: the caller gets none when the config, its
// section or the entry is absent. The icon address and document links below work the same way.
Text StyleFactory::userCenterPanelColor() {
  auto config = features();
  return config && config->serviceLinks ? config->serviceLinks->panelColor : std::nullopt;
}

Text StyleFactory::floatingBallIconUrl() {
  auto config = features();
  return config && config->floatingBall ? config->floatingBall->icon : std::nullopt;
}

Text StyleFactory::documentLinkA() {
  auto config = features();
  return config && config->socialIds ? config->socialIds->documentLinkA : std::nullopt;
}

Text StyleFactory::documentLinkB() {
  auto config = features();
  return config && config->socialIds ? config->socialIds->documentLinkB : std::nullopt;
}

bool StyleFactory::accountCreationHidden() {
  // Until a config has been stored, account creation counts as not hidden.
  auto config = features();
  return config && config->accountCreationHidden;
}

bool StyleFactory::hideCloseButton() {
  return SdkConfig::shared().hideCloseButton();
}

Text StyleFactory::currentAccountName() {
  auto account = AccountStore::current();
  return account ? account->name : std::nullopt;
}

Text StyleFactory::currentAccountToken() {
  auto account = AccountStore::current();
  return account ? account->token : std::nullopt;
}

void StyleFactory::clearPendingLoginState() {
  auto& config = SdkConfig::shared();
  // A finished login is left alone, so closing a page after success does not log the player out.
  if (config.loginState() != LoginState::LoggedIn) config.setLoginState(LoginState::LoggedOut);
}

// Rows keep the order the account store gives them; nothing is sorted here.
std::vector<SavedAccountRow> StyleFactory::savedAccountRows() {
  auto theme = uiTheme();
  std::vector<SavedAccountRow> rows;
  for (auto& row : AccountStore::savedRows()) {
    // The store names the theme entry of the icon; the row carries the entry's value.
    Text icon;
    // The entry is looked up by its field name at run time. An unknown name or a value that is not
    // text leaves the icon absent, but the row is still listed.
    if (const FieldInfo* f = UiTheme::staticType().field(row.iconEntry)) {
      Value value = f->get(*theme);
      if (const std::string* t = value.text()) icon = *t;
    }
    rows.push_back({row.name, std::move(icon), row.lastLoginTime, row.userId});
  }
  return rows;
}

// ---- controls ----

LabelPtr StyleFactory::makeLabel(const std::string& text) {
  auto label = std::make_shared<Label>(text);
  if (auto c = primaryColor()) label->setTextColor(*c);
  label->setFont(Font::system(13));
  return label;
}

ButtonPtr StyleFactory::makeTextButton(const std::string& title) {
  auto button = std::make_shared<Button>(Button::Type::Custom);
  button->setTitle(title);
  if (auto c = primaryColor()) button->setTitleColor(*c);
  button->setTitleColor(kLightGray, ControlStateHighlighted);
  button->titleLabel()->setFont(Font::system(13));
  return button;
}

ButtonPtr StyleFactory::makeMainButton(const std::string& title) {
  auto button = std::make_shared<Button>(Button::Type::Custom);
  button->setTitle(title);
  // The colour is set as an image because the button takes a background image per state, which
  // lets the highlighted look differ.
  if (auto c = primaryColor()) button->setBackgroundImage(imageWithColor(*c));
  button->setBackgroundImage(imageWithColor(kLightGray.withAlpha(0.5)), ControlStateHighlighted);
  button->titleLabel()->setFont(Font::system(16));
  button->setCornerRadius(2);
  // Without clipping, the background image would cover the rounded corners.
  button->setClipsToBounds(true);
  return button;
}

ViewPtr StyleFactory::makeLogoView() {
  auto config = features();
  Text url = config ? config->logoUrl : std::nullopt;
  // A blank address counts as no address and gives the name label. The choice is made once, when
  // the view is built.
  if (url && !platform::isBlank(std::string_view(*url))) {
    auto view = std::make_shared<ImageView>();
    view->contentMode = ContentMode::ScaleAspectFit;
    setImageWithUrl(view, *url);  // a failed download leaves it empty
    return view;
  }
  auto label = std::make_shared<Label>(str(AppInfo::appName()));
  if (auto c = primaryColor()) label->setTextColor(*c);
  label->setFont(Font::system(30));
  label->setTextAlignment(TextAlignment::Center);
  return label;
}

// The base of the code, phone, account and password fields, which change only what differs. The
// right view is left null here, so a caller that wants something there must call setRightArea
// first.
TextFieldPtr StyleFactory::makeField(const std::string& placeholder, bool secure) {
  auto field = std::make_shared<TextField>();
  field->setPlaceholder(placeholder);
  field->setSecureTextEntry(secure);
  field->clearButtonMode = ViewMode::WhileEditing;
  field->autocorrection = false;
  field->autocapitalization = false;
  field->font = Font::system(15);
  if (auto c = primaryColor()) field->setBorderColor(*c);
  field->setBorderWidth(0.6);
  field->setCornerRadius(2);
  field->setBackgroundColor(Color::white());
  field->textColor = kDarkGray;
  field->placeholderColor = kLightGray;
  // The empty left view keeps the text 10 points away from the border.
  setLeftPadding(field, 10, fieldHeight());
  field->setRightView(nullptr, ViewMode::Always);
  return field;
}

TextFieldPtr StyleFactory::makeCodeField() {
  auto field = makeField(str(uiTexts()->txtPlaceholderCode), false);
  field->textContentType = kTextContentTypeOneTimeCode;  // the system offers a code it received
  return field;
}

TextFieldPtr StyleFactory::makePhoneField() {
  auto field = makeField(str(uiTexts()->txtPlaceholderPhone), false);
  field->keyboardType = KeyboardType::NumberPad;
  return field;
}

TextFieldPtr StyleFactory::makeAccountField() {
  return makeField(str(uiTexts()->txtPlaceholderAccount), false);
}

TextFieldPtr StyleFactory::makePasswordField(bool newPassword) {
  auto texts = uiTexts();
  auto field =
      makeField(str(newPassword ? texts->txtPlaceholderNewPassword : texts->txtPlaceholderPassword), true);
  double side = fieldHeight();
  // Must come before the eye is added below, because makeField leaves the field without a right
  // view.
  setRightArea(field, side, side);
  auto theme = uiTheme();
  auto eye = std::make_shared<Button>(Button::Type::Custom);
  eye->setFrame({0, 0, side, side});
  // The closed eye is the normal state and matches the field's start in secure entry; the open eye
  // shows once the page selects the button.
  eye->setImage(bundleImage(theme->iconEyeClosed));
  eye->setImage(bundleImage(theme->iconEyeOpen), ControlStateSelected);
  // Leaves a 24 point square for the picture, centred: a field height of 44 gives insets of 10 on
  // each side.
  double inset = (side - 24) / 2;
  eye->imageEdgeInsets = {inset, inset, inset, inset};
  eye->imageView()->contentMode = ContentMode::ScaleAspectFit;
  field->rightView()->addSubview(eye);
  return field;
}

// Relies on makePasswordField adding the eye as the first subview of the right view. A right area
// that is still empty, or whose first subview is not a button, gives null.
ButtonPtr StyleFactory::eyeButtonOf(const TextFieldPtr& field) {
  if (!field || !field->rightView() || field->rightView()->subviews().empty()) return nullptr;
  return std::dynamic_pointer_cast<Button>(field->rightView()->subviews().front());
}

// Before a config is stored the list is empty, so a page that needs the buttons has to ask again
// later. Every button gets its own copy of `action`.
std::vector<IconButtonViewPtr> StyleFactory::makeLoginMethodButtons(Action action) {
  std::vector<IconButtonViewPtr> buttons;
  auto config = features();
  if (!config) return buttons;
  for (const auto& method : config->loginMethods())
    buttons.push_back(makeIconButton(method->title, colorFromHex(method->titleColor),
                                     loginMethodImage(*method), method->methodId, action));
  return buttons;
}

IconButtonViewPtr StyleFactory::makeIconButton(const Text& title, const std::optional<Color>& titleColor,
                                               const Text& image, const Text& identifier, Action action) {
  auto view = std::make_shared<IconButtonView>();
  const ButtonPtr& button = view->button();
  button->setAccessibilityIdentifier(str(identifier));
  if (action) button->addAction(ControlEvent::TouchUpInside, std::move(action));
  // An absent image fails this test, so the dereference below is only reached with text. A
  // downloaded picture keeps its own colours, while a bundle picture is tinted. If neither gives a
  // picture, the button is still returned with its title and action.
  if (looksLikeUrl(image)) {
    setImageWithUrl(button, *image, ControlStateNormal);  // set on the main loop when it arrives
  } else if (auto picture = bundleImage(image)) {
    button->setImage(picture->withTemplate(true));
    button->setTintColor(primaryColor());
  }
  auto label = makeLabel(str(title));
  // Replaces the primary colour that makeLabel has already set, which stays when the method has no
  // usable title colour.
  if (titleColor) label->setTextColor(*titleColor);
  label->setTextAlignment(TextAlignment::Center);
  label->setFont(Font::system(12));
  // Zero means no line limit, so a long title wraps; layoutSubviews measures the height that
  // results.
  label->setNumberOfLines(0);
  view->setTitleLabel(label);
  return view;
}

void StyleFactory::setLeftPadding(const TextFieldPtr& field, double width, double height) {
  if (field) field->setLeftView(std::make_shared<View>(Rect{0, 0, width, height}), ViewMode::Always);
}

void StyleFactory::setRightArea(const TextFieldPtr& field, double width, double height) {
  if (field) field->setRightView(std::make_shared<View>(Rect{0, 0, width, height}), ViewMode::Always);
}

// Writes into the caller's record, which for makeLoginMethodButtons is the one held by the config.
// A method the theme does not know ends up with no icon, and is looked up again on the next call.
Text StyleFactory::loginMethodImage(LoginMethod& method) {
  if (!method.icon || platform::isBlank(std::string_view(*method.icon)))
    method.icon = iconForMethod(method.methodId);
  return method.icon;
}

}  // namespace sdk
