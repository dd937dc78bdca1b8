/*
 * Builds the phone-number row and joins its two parts into one number. The button picks a starting
 * country from the locale, and a tap pushes a picker that reports the player's choice back to it.
 * That choice is the shared state: it sets the button's title, and the row reads it whenever a
 * number is asked for. A new choice also asks the row for a layout, since the button's width
 * decides where the text field starts.
 */
#include "sdk/ui/phone_field.h"

#include <algorithm>

#include "platform/device/locale.h"
#include "platform/foundation/value.h"
#include "platform/ui/render.h"
#include "sdk/resources/resource_loader.h"
#include "sdk/ui/area_code_picker_page.h"
#include "sdk/ui/style_extensions.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;

namespace {

// The sizes are compared first because std::equal is given no end for the second range and would
// read past a shorter region. An empty region matches nothing; "us" matches "US".
bool sameRegion(const Text& code, const std::string& region) {
  if (!code || code->size() != region.size() || region.empty()) return false;
  return std::equal(code->begin(), code->end(), region.begin(), [](char a, char b) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

// ---- area-code button ----

AreaCodeButton::AreaCodeButton(const ViewControllerPtr& hostPage)
    : Button(Button::Type::Custom), hostPage_(hostPage) {
  std::string region = platform::Locale::regionCode();
  for (const auto& country : ResourceLoader::loadListAs<CountryRecord>()) {
    if (sameRegion(country->regionCode, region)) {
      selectedCountry_ = country;
      break;
    }
  }
  titleLabel()->setFont(Font::system(16));
  showDialCode(selectedCountry_ ? selectedCountry_->dialCode : std::nullopt);

  if (auto mark = bundleImage(StyleFactory::uiTheme()->iconDropDown)) {
    if (auto fitted = imageInCanvas(*mark, {kMarkSize, kMarkSize})) {
      setImage(fitted);
      setImage(fitted->withTemplate(true), ControlStateHighlighted);
    }
  }
  // Each pair of insets adds up to zero, so the title shifts 3 to the left and the mark 3 to the
  // right, opening a gap of 6 between them without changing the total inset.
  imageTrailing = true;
  imageEdgeInsets.left = 3;
  imageEdgeInsets.right = -3;
  titleEdgeInsets.left = -3;
  titleEdgeInsets.right = 3;

  if (auto c = lighterColor(StyleFactory::primaryColor(), 8)) setBackgroundImage(imageWithColor(*c));
  setBackgroundImage(imageWithColor(Color::gray(2.0 / 3).withAlpha(0.5)), ControlStateHighlighted);
  setCornerRadius(2);
  // Only the left corners are rounded here and only the right ones on the text field, so the two
  // read as one box.
  setMaskedCorners(CornerTopLeft | CornerBottomLeft);
  setClipsToBounds(true);
  contentEdgeInsets = {8, 12, 8, 12};
  sizeToFit();
  // The button holds its own actions, so they never outlive it.
  addAction(ControlEvent::TouchUpInside, [this](Control&) { openPicker(); });
}

void AreaCodeButton::showDialCode(const Text& dialCode) {
  setTitle(str(StyleFactory::uiTheme()->dialPrefix) + str(dialCode));
}

// The page is held weakly, so the button does not keep its own page alive. A page that is gone, or
// is in no navigation container, makes the tap do nothing.
void AreaCodeButton::openPicker() {
  auto host = hostPage_.lock();
  auto nav = host ? host->navigationController() : nullptr;
  if (!nav) return;
  auto picker = std::make_shared<AreaCodePickerPage>();
  // shared_from_this needs a button already owned by a shared_ptr, as PhoneField creates it; one
  // built on the stack would fail here.
  auto self = std::static_pointer_cast<AreaCodeButton>(shared_from_this());
  picker->setPickerDelegate(std::shared_ptr<AreaCodePickerDelegate>(self));
  nav->pushViewController(picker, false);
}

void AreaCodeButton::onCountryPicked(const CountryPtr& country) {
  // A null report keeps the earlier choice and title.
  if (!country) return;
  selectedCountry_ = country;
  showDialCode(country->dialCode);
  // The title's width changed; the phone field gives the button its new width.
  if (auto parent = superview()) parent->setNeedsLayout();
}

// ---- phone field ----

PhoneField::PhoneField(const ViewControllerPtr& hostPage) {
  if (auto c = StyleFactory::primaryColor()) setBorderColor(*c);
  setBorderWidth(0.6);
  setCornerRadius(2);
  areaCodeButton_ = std::make_shared<AreaCodeButton>(hostPage);
  addSubview(areaCodeButton_);
  textField_ = StyleFactory::makePhoneField();
  textField_->setBorderWidth(0);
  textField_->setCornerRadius(2);
  textField_->setMaskedCorners(CornerTopRight | CornerBottomRight);
  textField_->setClipsToBounds(true);
  addSubview(textField_);
}

// The button gets the width it asks for, at most the whole row, and the text field the rest. In a
// row 300 wide a button of 80 leaves 220 starting at x = 80; in a row 60 wide the button is cut to
// 60 and the field gets 0.
void PhoneField::layoutSubviews() {
  View::layoutSubviews();
  double height = StyleFactory::uiTheme()->fieldHeight;
  Rect b = bounds();
  double w = std::min(b.width(), areaCodeButton_->sizeThatFits({b.width(), height}).width);
  areaCodeButton_->setFrame({0, 0, w, height});
  textField_->setFrame({w, 0, std::max(0.0, b.width() - w), height});
}

// Without a country the result is empty, not the bare prefix that the button shows as its title.
std::string PhoneField::dialCode() const {
  const auto& country = areaCodeButton_->selectedCountry();
  if (!country) return {};
  std::string code = str(country->dialCode);
  code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
  return str(StyleFactory::uiTheme()->dialPrefix) + code;
}

// The text is only tested for being blank and is otherwise added as typed, inner spaces included:
// dial code "+44" and text "20 7946" give "+4420 7946". With no country selected the result is the
// text alone.
std::string PhoneField::fullNumber() const {
  const std::string& text = textField_->text();
  if (platform::isBlank(std::string_view(text))) return {};
  return dialCode() + text;
}

}  // namespace sdk
