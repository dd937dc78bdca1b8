#include "sdk/pages/account/saved_accounts_page.h"

#include <algorithm>

#include "platform/foundation/weak_target.h"
#include "sdk/pages/account/account_page_delegate.h"
#include "sdk/pages/account/login_home_page.h"
#include "sdk/pages/account/page_layout.h"
#include "sdk/pages/account/relative_time.h"
#include "sdk/ui/loading_view.h"

namespace sdk {

using namespace platform::ui;

namespace {
const char* const kCellId = "SavedAccountCell";
}

// The age is worked out at each call, so reloading the list also refreshes its wording.
std::string SavedAccountsPage::lastLoginText(const SavedAccountRow& row) {
  return str(StyleFactory::uiTexts()->uiLastLoginLabel) + " " + relativeLoginTime(row.lastLoginTime);
}

void SavedAccountsPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  auto texts = StyleFactory::uiTexts();
  auto size = StyleFactory::pageSize();
  rows_ = StyleFactory::savedAccountRows();
  selected_ = 0;
  expanded_ = false;

  account_pages::Column column(v, str(texts->uiSavedAccountsTitle));
  listTop_ = column.y() + 14;
  // Room for the list to open into: down to the bottom margin, over the buttons.
  listMaxHeight_ = size.height - listTop_ - 12;

  // The buttons first, so the open list lies over them.
  Rect listRow = column.nextRow(kRowHeight, 14);
  login_ = StyleFactory::makeMainButton(str(texts->uiLoginButton));
  login_->setAccessibilityIdentifier("mainButton");
  // A weak target, because the page owns the button and a strong reference back would keep both
  // alive.
  login_->addAction(ControlEvent::TouchUpInside, platform::weakTarget(this, &SavedAccountsPage::login));
  column.add(login_, account_pages::Column::kMainButtonHeight, 24);
  other_ = StyleFactory::makeTextButton(str(texts->uiOtherAccountButton));
  other_->setAccessibilityIdentifier("otherAccountButton");
  other_->addAction(ControlEvent::TouchUpInside,
                    platform::weakTarget(this, &SavedAccountsPage::openLoginHome));
  column.add(other_, 30, 10);

  table_ = std::make_shared<TableView>();
  table_->setAccessibilityIdentifier("savedAccountList");
  table_->rowHeight = kRowHeight;
  table_->setBackgroundColor(Color::white());
  if (auto c = StyleFactory::primaryColor()) {
    table_->setBorderColor(*c);
    table_->setTintColor(*c);
  }
  table_->setBorderWidth(0.6);
  table_->setCornerRadius(2);
  table_->registerCell(kCellId, [] {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Subtitle, kCellId);
    cell->detailTextLabel()->setTextColor(Color::rgb(138, 147, 166));
    return cell;
  });
  // shared_from_this needs a page already held by a shared_ptr.
  auto self = std::static_pointer_cast<SavedAccountsPage>(shared_from_this());
  table_->dataSource = std::shared_ptr<TableViewDataSource>(self);
  table_->delegate = std::shared_ptr<TableViewDelegate>(self);
  table_->setFrame(listRow);
  v->addSubview(table_);
  layoutList();
}

void SavedAccountsPage::viewWillDisappear(bool animated) {
  SdkPage::viewWillDisappear(animated);
  setExpanded(false);
}

void SavedAccountsPage::touchesBegan(const std::vector<Touch>& touches) {
  setExpanded(false);
  SdkPage::touchesBegan(touches);
}

void SavedAccountsPage::onTouchOutside(const std::vector<Touch>& touches) {
  setExpanded(false);
  SdkPage::onTouchOutside(touches);
}

// The early return lets the touch handlers call this freely without reloading an unchanged list.
void SavedAccountsPage::setExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  if (!table_) return;
  table_->hideSwipeActions();
  layoutList();
}

// With three rows the open list is 3 * 52 = 156 high, unless listMaxHeight_ is less, and the
// collapsed one 52. An empty list keeps the height of one row.
void SavedAccountsPage::layoutList() {
  if (!table_) return;
  std::size_t shown = expanded_ ? rows_.size() : std::min<std::size_t>(rows_.size(), 1);
  double height = std::min(std::max<double>(1, static_cast<double>(shown)) * kRowHeight, listMaxHeight_);
  Rect f = table_->frame();
  table_->setFrame({f.minX(), listTop_, f.width(), height});
  table_->isScrollEnabled = expanded_;
  // An offset left from scrolling the open list would push the single collapsed row out of sight.
  table_->setContentOffset({0, 0});
  table_->reloadData();
  if (expanded_) table_->superview()->bringSubviewToFront(table_);
}

// With selected_ at 2, the collapsed table's position 0 gives index 2. Negative positions become
// 0; the upper bound is left to the callers.
std::size_t SavedAccountsPage::rowAt(int position) const {
  if (!expanded_) return selected_;
  return static_cast<std::size_t>(std::max(0, position));
}

int SavedAccountsPage::numberOfRows(TableView&, int) {
  if (rows_.empty()) return 0;
  return expanded_ ? static_cast<int>(rows_.size()) : 1;
}

TableViewCellPtr SavedAccountsPage::cellForRow(TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCell(kCellId);
  std::size_t index = rowAt(ip.row);
  if (!cell || index >= rows_.size()) return cell;
  const SavedAccountRow& row = rows_[index];
  auto icon = bundleImage(row.icon);
  cell->imageView()->setImage(icon ? icon->withTemplate(true) : nullptr);
  cell->textLabel()->setText(row.name);
  cell->detailTextLabel()->setText(lastLoginText(row));
  cell->accessoryType =
      expanded_ && index == selected_ ? TableViewCell::Accessory::Checkmark : TableViewCell::Accessory::None;
  return cell;
}

bool SavedAccountsPage::canEditRow(TableView&, const IndexPath&) {
  // Deleting from the collapsed list would take the one row the player sees without a look at the others.
  return expanded_;
}

// Deletion needs the open list, where position and index are the same, so rowAt isn't needed.
void SavedAccountsPage::commitDelete(TableView&, const IndexPath& ip) {
  deleteRow(static_cast<std::size_t>(std::max(0, ip.row)));
}

void SavedAccountsPage::didSelectRow(TableView& table, const IndexPath& ip) {
  table.deselectRow(ip);
  if (!expanded_) {
    setExpanded(true);
    return;
  }
  // Read the index before collapsing: afterwards rowAt would answer the old selection.
  std::size_t index = rowAt(ip.row);
  if (index < rows_.size()) selected_ = index;
  setExpanded(false);
}

void SavedAccountsPage::deleteRow(std::size_t index) {
  if (!expanded_ || index >= rows_.size()) return;
  std::string userId = rows_[index].userId;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  selected_ = 0;
  if (table_) table_->hideSwipeActions();
  // The last one gone: the delegate replaces this page with the login home page.
  if (auto delegate = delegateAs<AccountPageDelegate>()) delegate->deleteSavedAccount(userId);
  if (!rows_.empty()) layoutList();
}

void SavedAccountsPage::login() {
  if (rows_.empty()) return;
  auto delegate = delegateAs<AccountPageDelegate>();
  if (!delegate) return;
  setExpanded(false);
  LoadingView::showGlobal();
  delegate->switchAccount(rows_[selected_].userId, [] { LoadingView::hideGlobal(); });
}

void SavedAccountsPage::openLoginHome() {
  auto nav = navigationController();
  if (!nav) return;
  auto page = std::make_shared<LoginHomePage>();
  // The new page reports to the same delegate as this one.
  page->setPageDelegate(pageDelegate());
  nav->pushViewController(page, true);
}

}  // namespace sdk
