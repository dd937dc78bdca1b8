// The phone-number row of the phone pages: an area-code button (the country's dial code, with
// a drop-down mark) joined to a number field in one bordered box. The button opens the
// area-code picker on its page's navigation container. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "sdk/resources/tables.h"

namespace sdk {

using CountryPtr = std::shared_ptr<CountryRecord>;

// What the area-code picker reports to.
class AreaCodePickerDelegate {
 public:
  virtual ~AreaCodePickerDelegate() = default;
  virtual void onCountryPicked(const CountryPtr& country) = 0;
};

class AreaCodeButton : public platform::ui::Button, public AreaCodePickerDelegate {
 public:
  // Selects the first country of the bundle's list whose region is the current locale's
  // (ignoring case). When the locale's region is not in the list no country is selected and
  // the title is the dial prefix alone, for the player to pick one.
  explicit AreaCodeButton(const platform::ui::ViewControllerPtr& hostPage);
  std::string className() const override { return "AreaCodeButton"; }

  const CountryPtr& selectedCountry() const { return selectedCountry_; }
  std::shared_ptr<platform::ui::ViewController> hostPage() const { return hostPage_.lock(); }
  // The picker's report: the country becomes the selected one and its dial code the title.
  void onCountryPicked(const CountryPtr& country) override;

  // The side of the drop-down mark's canvas.
  static constexpr double kMarkSize = 13;

 private:
  // Pushes a picker on the host page's navigation container (nothing without one).
  void openPicker();
  void showDialCode(const Text& dialCode);

  std::weak_ptr<platform::ui::ViewController> hostPage_;
  CountryPtr selectedCountry_;
};

using AreaCodeButtonPtr = std::shared_ptr<AreaCodeButton>;

class PhoneField : public platform::ui::View {
 public:
  explicit PhoneField(const platform::ui::ViewControllerPtr& hostPage);
  std::string className() const override { return "PhoneField"; }

  const AreaCodeButtonPtr& areaCodeButton() const { return areaCodeButton_; }
  const platform::ui::TextFieldPtr& textField() const { return textField_; }

  // The dial prefix and the selected country's dial code without spaces ("+1809"); "" while
  // no country is selected.
  std::string dialCode() const;
  // The dial code followed by the field's text; "" when the text is blank.
  std::string fullNumber() const;

  void layoutSubviews() override;

 private:
  AreaCodeButtonPtr areaCodeButton_;
  platform::ui::TextFieldPtr textField_;
};

using PhoneFieldPtr = std::shared_ptr<PhoneField>;

}  // namespace sdk
