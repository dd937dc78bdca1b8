/*
 * Shows nested dictionaries as table pages browsed level by level, and gathers the SDK's
 * configuration records into one such dictionary. A new page is pushed first and given its section
 * afterwards: addSection moves the work to the main thread, and appendSection sorts the keys,
 * stores the section and refreshes whatever views are loaded. The table's callbacks read that
 * state back through accessors that copy it under the mutex. A row number is a position in the
 * section's sorted keys, and the key leads to the value.
 */
#include "sdk/pages/diagnostics/diagnostics_page.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/device/environment.h"
#include "platform/foundation/main_loop.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/layout.h"
#include "platform/ui/services.h"
#include "sdk/config/config_records.h"
#include "sdk/config/sdk_config.h"
#include "sdk/log/log_format.h"
#include "sdk/net/common_params.h"
#include "sdk/net/device_info.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/ui/style_factory.h"
#include "sdk/ui/toast.h"

namespace sdk {

using namespace platform::ui;
using platform::Dict;
using platform::List;
using platform::Value;

namespace {

// Outside the window's safe area, so the page reads as a sheet over the contact page.
constexpr double kWindowMargin = 10;
constexpr double kTitleFontSize = 18;
// The table fills the card, so its rows keep the same inset on the right as on the left: value
// texts and separators end as far from the card's edge as keys start.
constexpr double kRowSideInset = 16;

// Compares over the shorter length, then puts the shorter string first: "Ab" against "abc" ties on
// two bytes and gives -1. The bytes are made unsigned because tolower is undefined for negative
// values other than EOF.
int compareIgnoringCase(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// An absent record gives an empty dictionary, so its row in the snapshot stays and opens a page
// without rows.
template <class R>
Dict dictionaryOf(const std::shared_ptr<R>& record) {
  return record ? mapping::toDictionary(*record) : Dict{};
}

std::string maskText() {
  auto strings = SdkConfig::shared().stringTable();
  return strings && strings->logMaskText ? *strings->logMaskText : "******";
}

}  // namespace

// ---- opening ----

DiagnosticsPagePtr DiagnosticsPage::present(const ViewControllerPtr& from, const Value& dictionary,
                                            const std::string& title) {
  // Without a navigation stack the caller still gets a page, not null, but it is neither pushed
  // nor given its section.
  auto page = std::make_shared<DiagnosticsPage>();
  auto nav = from ? from->navigationController() : nullptr;
  if (!nav) return page;
  nav->pushViewController(page, false);
  page->addSection(dictionary, title);
  return page;
}

DiagnosticsPagePtr DiagnosticsPage::present(const ViewControllerPtr& from) {
  return present(from, Value(configurationSnapshot()), "");
}

Dict DiagnosticsPage::configurationSnapshot() {
  auto theme = StyleFactory::uiTheme();
  auto& config = SdkConfig::shared();
  Dict out;
  out.set(str(theme->diagSectionApp), Value(platform::Environment::shared().info()));
  out.set(str(theme->diagSectionServer), Value(dictionaryOf(config.serverInfo())));
  out.set(str(theme->diagSectionCommon), Value(dictionaryOf(config.commonParams())));
  out.set(str(theme->diagSectionDevice), Value(dictionaryOf(config.deviceInfo())));
  out.set(str(theme->diagSectionFeatures), Value(dictionaryOf(config.featureConfig())));
  // The VK client secret is the one integration key that is a secret rather than an id the app
  // ships anyway; a support page is read over a player's shoulder and copied into tickets, so it
  // shows the log mask instead.
  Dict integrations = dictionaryOf(config.integrationKeys());
  if (auto keys = config.integrationKeys(); keys && keys->vkClientSecret) {
    // Matches by value rather than by key, so the mask does not depend on the name the mapping
    // gives the field. The binding is a reference because the entry is overwritten in place, in
    // the snapshot and not in the configuration record.
    for (auto& [key, value] : integrations)
      if (value.text() && *value.text() == *keys->vkClientSecret) value = Value(maskText());
  }
  out.set(str(theme->diagSectionIntegrations), Value(std::move(integrations)));
  return out;
}

// ---- sections ----

std::vector<std::string> DiagnosticsPage::sortedKeys(const Dict& dictionary) {
  std::vector<std::string> keys;
  keys.reserve(dictionary.size());
  for (const auto& [key, value] : dictionary) keys.push_back(key);
  // The byte comparison breaks ties such as "ID" and "id", where "ID" goes first. Without it
  // std::sort could leave such keys in either order.
  std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
    int c = compareIgnoringCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return keys;
}

void DiagnosticsPage::addSection(const Value& dictionary, const std::string& title) {
  const Dict* dict = dictionary.dict();
  if (!dict) return;
  auto& loop = platform::MainLoop::shared();
  if (loop.isMainThread()) {
    appendSection(*dict, title);
    return;
  }
  // The closure owns copies because the caller's dictionary and title may be gone when the loop
  // runs it; mutable lets it move those copies on.
  loop.post(platform::weakTarget(this, [copy = *dict, title](DiagnosticsPage& page) mutable {
    page.appendSection(std::move(copy), std::move(title));
  }));
}

void DiagnosticsPage::appendSection(Dict dictionary, std::string title) {
  {
    // The lock ends with this block. pageTitle() below takes the same mutex, as do the data source
    // methods that read the sections, and std::mutex is not recursive, so refreshing while holding
    // it would deadlock.
    std::lock_guard lock(mutex_);
    Section s;
    // The keys must be taken before the next line moves the dictionary away.
    s.keys = sortedKeys(dictionary);
    s.values = std::move(dictionary);
    s.title = std::move(title);
    sections_.push_back(std::move(s));
  }
  // Both views are null until viewDidLoad, which picks up the sections stored by then, so a
  // section may be added before the view exists.
  if (titleLabel_) titleLabel_->setText(pageTitle());
  if (tableView_) tableView_->reloadData();
}

// The caller must hold mutex_ and be done with the pointer before releasing it, since a push_back
// may move the sections. The accessors below therefore hand out copies.
const DiagnosticsPage::Section* DiagnosticsPage::section(std::size_t index) const {
  return index < sections_.size() ? &sections_[index] : nullptr;
}

std::size_t DiagnosticsPage::sectionCount() const {
  std::lock_guard lock(mutex_);
  return sections_.size();
}

// Takes the mutex through sectionTitle, so it must not be called with the lock held. A page
// without sections gets the same fallback as one whose first title is empty.
std::string DiagnosticsPage::pageTitle() const {
  std::string first = sectionTitle(0);
  return first.empty() ? str(StyleFactory::uiTexts()->txtDiagnosticsTitle) : first;
}

std::string DiagnosticsPage::sectionTitle(std::size_t index) const {
  std::lock_guard lock(mutex_);
  auto s = section(index);
  return s ? s->title : std::string();
}

std::vector<std::string> DiagnosticsPage::sectionKeys(std::size_t index) const {
  std::lock_guard lock(mutex_);
  auto s = section(index);
  return s ? s->keys : std::vector<std::string>();
}

// Goes from row number to sorted key to value: with the keys "A" and "b", row 1 reads the value of
// "b". Negative indices are refused before the casts, which would turn them into huge unsigned
// numbers.
Value DiagnosticsPage::rowValue(const IndexPath& ip) const {
  std::lock_guard lock(mutex_);
  auto s = ip.section >= 0 ? section(static_cast<std::size_t>(ip.section)) : nullptr;
  if (!s || ip.row < 0 || static_cast<std::size_t>(ip.row) >= s->keys.size()) return {};
  return s->values[s->keys[static_cast<std::size_t>(ip.row)]];
}

std::string DiagnosticsPage::valueText(const Value& value) {
  if (value.isDict() || value.isList()) return {};
  return value.description();
}

// ---- drill-down and copy ----

void DiagnosticsPage::openDictionaryPage(const Value& dictionary, const std::string& key) {
  auto nav = navigationController();
  if (!nav || !dictionary.isDict()) return;
  auto page = std::make_shared<DiagnosticsPage>();
  nav->pushViewController(page, false);
  page->addSection(dictionary, key);
}

void DiagnosticsPage::openListPage(const Value& list, const std::string& key) {
  auto nav = navigationController();
  const List* elements = list.list();
  if (!nav || !elements) return;
  Dict indexed;
  indexed.reserve(elements->size());
  for (std::size_t i = 0; i < elements->size(); ++i)
    indexed.set("[" + std::to_string(i) + "]", (*elements)[i]);
  // The argument below is a pointer and a count, so this local must live until formatWithValues
  // returns.
  Value name(key);
  auto page = std::make_shared<DiagnosticsPage>();
  nav->pushViewController(page, false);
  page->addSection(Value(std::move(indexed)), formatWithValues("%@ (Array)", {&name, 1}));
}

void DiagnosticsPage::selectRow(const IndexPath& ip) {
  if (tableView_) tableView_->deselectRow(ip);
  // This is a copy, so the key reference below stays valid if the sections change. Keys and value
  // are read under separate locks and still match, because sections are appended but not edited.
  auto keys = sectionKeys(static_cast<std::size_t>(std::max(0, ip.section)));
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= keys.size()) return;
  const std::string& key = keys[static_cast<std::size_t>(ip.row)];
  Value value = rowValue(ip);
  if (value.isDict()) {
    openDictionaryPage(value, key);
  } else if (value.isList()) {
    openListPage(value, key);
  } else {
    Pasteboard::general().setString(valueText(value));
    Toast::showCentre(str(StyleFactory::uiTexts()->txtCopied));
  }
}

// ---- the platform's calls ----

Rect DiagnosticsPage::pageFrame(const Rect& containerBounds) const {
  platform::graphics::EdgeInsets safe = Screen::main().safeAreaInsets();
  // The screen's insets serve until the view is loaded and sits in a window, whose own insets then
  // replace them.
  if (isViewLoaded())
    if (auto window = const_cast<DiagnosticsPage*>(this)->view()->window()) safe = window->safeAreaInsets();
  double x = containerBounds.minX() + safe.left + kWindowMargin;
  double y = containerBounds.minY() + safe.top + kWindowMargin;
  // For bounds of 400 by 800 at the origin, with insets of 20 above and 30 below, the page gets x
  // 10, y 30, width 380 and height 730. Bounds too small for the insets and margins give a size of
  // zero, not a negative one.
  double w = containerBounds.width() - safe.left - safe.right - 2 * kWindowMargin;
  double h = containerBounds.height() - safe.top - safe.bottom - 2 * kWindowMargin;
  return {x, y, std::max(0.0, w), std::max(0.0, h)};
}

void DiagnosticsPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  tableView_ = std::make_shared<TableView>(TableView::Style::Grouped);
  tableView_->rowHeight = TableView::kAutomaticHeight;
  tableView_->setAccessibilityIdentifier("diagnostics.table");
  // The factory sets only what is the same for each row; what varies by row is set in cellForRow.
  tableView_->registerCell(kCellIdentifier, [] {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Value1, kCellIdentifier);
    cell->textLabel()->setFont(Font::system(15, FontWeight::Medium));
    cell->textLabel()->setTextColor(Color::gray(0.33));
    cell->textLabel()->setNumberOfLines(0);
    cell->detailTextLabel()->setFont(Font::system(15, FontWeight::Regular));
    cell->detailTextLabel()->setTextColor(Color::black());
    cell->detailTextLabel()->setTextAlignment(TextAlignment::Right);
    cell->detailTextLabel()->setNumberOfLines(0);
    cell->contentInsets.left = cell->contentInsets.right = kRowSideInset;
    cell->separatorLeftInset = cell->separatorRightInset = kRowSideInset;
    return cell;
  });
  // shared_from_this needs a page already owned by a shared_ptr, so pages have to be created with
  // make_shared, not on the stack.
  auto self = std::static_pointer_cast<DiagnosticsPage>(shared_from_this());
  tableView_->dataSource = std::shared_ptr<TableViewDataSource>(self);
  tableView_->delegate = std::shared_ptr<TableViewDelegate>(self);
  v->addSubview(tableView_);
  auto theme = StyleFactory::uiTheme();
  double margin = theme->pageMargin;
  pin(tableView_)
      .left(anchors(v).left)
      .right(anchors(v).right)
      .top(anchors(backButton()).bottom, margin)
      .bottom(anchors(v).bottom);

  titleLabel_ = std::make_shared<Label>(pageTitle());
  titleLabel_->setFont(Font::bold(kTitleFontSize));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setTextColor(StyleFactory::primaryColor().value_or(Color::black()));
  titleLabel_->setAccessibilityIdentifier("diagnostics.title");
  v->addSubview(titleLabel_);
  double side = theme->navButtonSize;
  pin(titleLabel_)
      .left(anchors(backButton()).right, margin)
      .right(anchors(closeButton()).left, -margin)
      .top(anchors(v).top, margin)
      .height(side);
}

int DiagnosticsPage::numberOfSections(TableView&) {
  return static_cast<int>(sectionCount());
}

// An index past the last section gives zero rows, since sectionKeys then returns an empty list.
int DiagnosticsPage::numberOfRows(TableView&, int index) {
  return index < 0 ? 0 : static_cast<int>(sectionKeys(static_cast<std::size_t>(index)).size());
}

std::string DiagnosticsPage::titleForHeader(TableView&, int index) {
  return index < 0 ? std::string() : sectionTitle(static_cast<std::size_t>(index));
}

TableViewCellPtr DiagnosticsPage::cellForRow(TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) return cell;
  auto keys = sectionKeys(static_cast<std::size_t>(std::max(0, ip.section)));
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= keys.size()) return cell;
  Value value = rowValue(ip);
  bool drills = value.isDict() || value.isList();
  cell->textLabel()->setText(keys[static_cast<std::size_t>(ip.row)]);
  cell->detailTextLabel()->setText(valueText(value));
  // Cells are reused, so both outcomes are written each time; otherwise a text row could keep an
  // earlier row's arrow.
  cell->accessoryType =
      drills ? TableViewCell::Accessory::DisclosureIndicator : TableViewCell::Accessory::None;
  double share = StyleFactory::uiTheme()->diagContainerKeyShare;
  // Only rows that drill down get the theme's share, and only when it lies strictly between 0 and
  // 1: 0.6 is used as it is, while 1.5 gives 0, as does a text row.
  cell->textLabelWidthFraction = drills && share > 0 && share < 1 ? share : 0;
  cell->setNeedsLayout();
  return cell;
}

double DiagnosticsPage::heightForRow(TableView&, const IndexPath&) {
  return TableView::kAutomaticHeight;
}

void DiagnosticsPage::didSelectRow(TableView&, const IndexPath& ip) {
  selectRow(ip);
}

}  // namespace sdk
