/*
 * Computes the frames of an account page's rows: nextRow moves a running y down the card and add
 * places a view there, while addAtBottom measures from the bottom edge and leaves y alone.
 */
#include "sdk/pages/account/page_layout.h"

namespace sdk::account_pages {

using namespace platform::ui;

Column::Column(const ViewPtr& card, const std::string& title) : card_(card) {
  auto size = StyleFactory::pageSize();
  width_ = size.width - 2 * kSideMargin;
  height_ = size.height;
  auto theme = StyleFactory::uiTheme();
  double navTop = theme->pageMargin, navSize = theme->navButtonSize;
  // Rows start below the navigation buttons even when there is no title.
  y_ = navTop + navSize;
  if (!title.empty()) {
    auto label = StyleFactory::makeLabel(title);
    label->setFont(Font::system(18, FontWeight::Semibold));
    label->setTextAlignment(TextAlignment::Center);
    // Between the back and close buttons, centred on their row.
    double side = navTop + navSize + 4;
    label->setFrame({side, navTop, size.width - 2 * side, navSize});
    label->setAccessibilityIdentifier("pageTitle");
    card_->addSubview(label);
  }
}

Rect Column::nextRow(double height, double gap) {
  // The gap goes above the row: from y 42, a gap of 14 and a height of 40 give a row from 56 to
  // 96.
  Rect r{left_, y_ + gap, width_, height};
  y_ = r.maxY();
  return r;
}

Rect Column::add(const ViewPtr& view, double height, double gap) {
  Rect r = nextRow(height, gap);
  view->setFrame(r);
  card_->addSubview(view);
  return r;
}

Rect Column::addAtBottom(const ViewPtr& view, double height, double fromBottom) {
  Rect r{left_, height_ - fromBottom - height, width_, height};
  view->setFrame(r);
  card_->addSubview(view);
  return r;
}

Rect splitForCodeButton(const Rect& row, double buttonWidth, double gap, Rect& buttonFrame) {
  // In a row 272 wide with a button of 110 and a gap of 10, the field gets 152 and the button
  // starts 162 in.
  buttonFrame = {row.maxX() - buttonWidth, row.minY(), buttonWidth, row.height()};
  return {row.minX(), row.minY(), row.width() - buttonWidth - gap, row.height()};
}

}  // namespace sdk::account_pages
