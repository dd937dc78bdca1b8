// The support and contact page, pushed from the login page: a header, two contact rows (their
// values come from the init answer's social ids), a support button, the SDK version in the
// footer, and two invisible squares in the bottom corners that open, after a number of taps,
// the diagnostics page (right) and the log viewer (left). Links open through the core.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "sdk/resources/record.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class ContactPage : public SdkPage {
 public:
  // ---- what the page shows ----
  const platform::ui::LabelPtr& titleLabel() const { return titleLabel_; }
  const platform::ui::ButtonPtr& rowA() const { return rowA_; }
  const platform::ui::ButtonPtr& rowB() const { return rowB_; }
  const platform::ui::LabelPtr& valueLabelA() const { return valueA_; }
  const platform::ui::LabelPtr& valueLabelB() const { return valueB_; }
  const platform::ui::ButtonPtr& supportButton() const { return support_; }
  const platform::ui::LabelPtr& footerLabel() const { return footer_; }
  const std::shared_ptr<platform::ui::Control>& diagnosticsCorner() const { return diagnosticsCorner_; }
  const std::shared_ptr<platform::ui::Control>& logViewerCorner() const { return logCorner_; }

  // ---- the taps ----
  void contactATapped();
  void contactBTapped();
  void supportTapped();
  void diagnosticsCornerTapped();
  void logViewerCornerTapped();

  // The number of taps a hidden entry needs: the theme's count; 0 (no entries) when it is
  // missing or below 1.
  static int tapsNeeded();

  void viewDidLoad() override;

 private:
  platform::ui::ButtonPtr makeRow(const Text& symbol, const Text& title, const Text& value,
                                  platform::ui::LabelPtr& valueLabel);
  // Opens `format` filled with `value` through the core, or shows `missing` when it is empty.
  void openContact(const Text& value, const Text& format, const Text& missing);

  platform::ui::LabelPtr titleLabel_, valueA_, valueB_, footer_;
  platform::ui::ButtonPtr rowA_, rowB_, support_;
  std::shared_ptr<platform::ui::Control> diagnosticsCorner_, logCorner_;
  int diagnosticsTaps_ = 0, logTaps_ = 0;
};

using ContactPagePtr = std::shared_ptr<ContactPage>;

}  // namespace sdk
