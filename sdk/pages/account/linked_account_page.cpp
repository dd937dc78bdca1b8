/*
 * Shows the linked account names in a table and, on confirm, passes the checked one to the
 * delegate for login. The page is the table's data source and delegate, and takes the choice from
 * the page parameter anew at each use instead of storing it. The index `selected_` is the one
 * record of the selection: a tap changes it and reloads the table, which moves the checkmark. Both
 * buttons close the window before they report to the delegate.
 */
#include "sdk/pages/account/linked_account_page.h"

#include <algorithm>

#include "platform/foundation/weak_target.h"
#include "sdk/pages/account/account_page_delegate.h"
#include "sdk/pages/account/page_layout.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;

std::shared_ptr<LinkedAccountChoice> LinkedAccountPage::choice() const {
  // The result can be null; the callers then give no rows, ignore taps and log nobody in.
  return LinkedAccountChoice::from(pageParam());
}

void LinkedAccountPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  auto texts = StyleFactory::uiTexts();
  auto size = StyleFactory::pageSize();
  account_pages::Column column(v, str(texts->uiLinkedAccountTitle));
  const double buttonsHeight = account_pages::Column::kMainButtonHeight, bottomMargin = 16;
  // The list takes what the fixed parts leave. On a card 320 high with the title row ending at 44,
  // it gets 320 - 44 - 12 - 44 - 32 = 188, so it ends at 244 and the buttons run from 260 to 304,
  // 16 above the edge.
  double listHeight = size.height - column.y() - 12 - buttonsHeight - 2 * bottomMargin;

  table_ = std::make_shared<TableView>();
  table_->setAccessibilityIdentifier("linkedAccountList");
  table_->rowHeight = 44;
  if (auto c = StyleFactory::primaryColor()) {
    table_->setTintColor(*c);
    table_->setBorderColor(*c);
  }
  table_->setBorderWidth(0.6);
  // The identifier must be the one cellForRow dequeues with, or the table has no way to make a
  // cell.
  table_->registerCell(
      kCellId, [] { return std::make_shared<TableViewCell>(TableViewCell::Style::Default, kCellId); });
  // shared_from_this gives a base page pointer, which does not convert to the two table
  // interfaces, so it is cast to this class first.
  auto self = std::static_pointer_cast<LinkedAccountPage>(shared_from_this());
  table_->dataSource = std::shared_ptr<TableViewDataSource>(self);
  table_->delegate = std::shared_ptr<TableViewDelegate>(self);
  column.add(table_, listHeight, 12);

  // Cancel and confirm side by side under the list.
  double left = column.left(), width = column.width(), gap = 12, half = (width - gap) / 2;
  double y = column.y() + bottomMargin;
  cancel_ = StyleFactory::makeTextButton(str(texts->txtCancelled));
  cancel_->setAccessibilityIdentifier("cancelButton");
  if (auto c = StyleFactory::primaryColor()) {
    cancel_->setBorderColor(*c);
    cancel_->setBorderWidth(0.6);
  }
  cancel_->setCornerRadius(2);
  cancel_->setFrame({left, y, half, buttonsHeight});
  cancel_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &LinkedAccountPage::cancel));
  v->addSubview(cancel_);
  confirm_ = StyleFactory::makeMainButton(str(texts->txtConfirm));
  confirm_->setAccessibilityIdentifier("mainButton");
  confirm_->setFrame({left + half + gap, y, half, buttonsHeight});
  // The two answers read alike: the cancel button's title as large as the confirm button's.
  cancel_->titleLabel()->setFont(confirm_->titleLabel()->font());
  confirm_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &LinkedAccountPage::confirm));
  v->addSubview(confirm_);
}

int LinkedAccountPage::numberOfRows(TableView&, int) {
  auto c = choice();
  return c ? static_cast<int>(c->linkedAccounts.size()) : 0;
}

TableViewCellPtr LinkedAccountPage::cellForRow(TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCell(kCellId);
  auto c = choice();
  // The sign is tested before the cast, since -1 as an unsigned size would be a huge index. A row
  // outside the list gets its cell back without a name.
  if (!cell || !c || ip.row < 0 || static_cast<std::size_t>(ip.row) >= c->linkedAccounts.size()) return cell;
  cell->textLabel()->setText(c->linkedAccounts[static_cast<std::size_t>(ip.row)]);
  // Both outcomes are written, because a reused cell may still carry the checkmark of the row it
  // showed before.
  cell->accessoryType = static_cast<std::size_t>(ip.row) == selected_ ? TableViewCell::Accessory::Checkmark
                                                                      : TableViewCell::Accessory::None;
  return cell;
}

void LinkedAccountPage::didSelectRow(TableView& table, const IndexPath& ip) {
  table.deselectRow(ip);
  auto c = choice();
  if (!c || ip.row < 0 || static_cast<std::size_t>(ip.row) >= c->linkedAccounts.size()) return;
  selected_ = static_cast<std::size_t>(ip.row);
  // Two rows change, the one losing the checkmark and the one gaining it, so the whole table is
  // reloaded.
  table.reloadData();
}

void LinkedAccountPage::cancel() {
  // Fetched before the window closes, since closing can tear the page down.
  auto delegate = delegateAs<AccountPageDelegate>();
  Presenter::shared().closeTopWindow();
  if (delegate) delegate->cancelLinkedAccountChoice();
}

void LinkedAccountPage::confirm() {
  auto delegate = delegateAs<AccountPageDelegate>();
  auto c = choice();
  Presenter::shared().closeTopWindow();
  // The selection starts at 0, so confirming without a tap takes the first account. An empty list
  // is caught here too, as 0 >= 0; the window has closed by then and no login starts.
  if (!delegate || !c || selected_ >= c->linkedAccounts.size()) return;
  delegate->loginLinkedAccount(*c, c->linkedAccounts[selected_]);
}

}  // namespace sdk
