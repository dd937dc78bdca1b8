// The account pages' shared layout: a column of rows down the card under a centred title, each
// row as wide as the card less its side margins. Internal to the account pages.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "sdk/ui/style_factory.h"

namespace sdk::account_pages {

class Column {
 public:
  // Puts `title` (when not empty) on `card` at the top, level with the navigation buttons.
  Column(const platform::ui::ViewPtr& card, const std::string& title);
  // The next row of `height`, `gap` below the previous one; the view is added to the card.
  platform::ui::Rect add(const platform::ui::ViewPtr& view, double height, double gap = 12);
  // A row placed `fromBottom` above the card's bottom edge (for labels pinned to the bottom).
  platform::ui::Rect addAtBottom(const platform::ui::ViewPtr& view, double height, double fromBottom);
  double width() const { return width_; }
  double left() const { return left_; }
  double y() const { return y_; }
  platform::ui::Rect nextRow(double height, double gap = 12);

  static constexpr double kSideMargin = 24;
  static constexpr double kMainButtonHeight = 44;

 private:
  platform::ui::ViewPtr card_;
  double left_ = kSideMargin, width_ = 0, y_ = 0, height_ = 0;
};

// A field with the code button on its right, the two in one row.
platform::ui::Rect splitForCodeButton(const platform::ui::Rect& row, double buttonWidth, double gap,
                                      platform::ui::Rect& buttonFrame);

}  // namespace sdk::account_pages
