/*
 * Turns the bundled country records into a sorted, searchable table and reports the row picked.
 * The constructor loads and sorts the full list once; each search rebuilds the shown list from it,
 * and the table's rows come from the shown list alone. Row indexes therefore refer to
 * shownCountries_, so that list and the table have to change together, as search does by
 * reloading. A selected row goes through pick, which tells the delegate before the page goes back.
 */
#include "sdk/ui/area_code_picker_page.h"

#include <algorithm>

#include "platform/device/locale.h"
#include "platform/foundation/weak_target.h"
#include "platform/ui/layout.h"
#include "sdk/resources/resource_loader.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;

namespace {

const char* const kCellId = "country";

// Plain range tests do not depend on the C locale and reject the bytes of multi-byte UTF-8
// characters.
bool isAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool sameRegionIgnoringCase(const Text& code, const std::string& region) {
  // An absent code or an empty region matches nothing, so an unknown locale region leaves the list
  // in plain name order.
  if (!code || region.empty() || code->size() != region.size()) return false;
  // The casts matter: std::tolower is undefined for negative values, which a plain char can hold.
  for (std::size_t i = 0; i < region.size(); ++i)
    if (std::tolower(static_cast<unsigned char>((*code)[i])) !=
        std::tolower(static_cast<unsigned char>(region[i])))
      return false;
  return true;
}

// A code point as UTF-8.
std::string utf8Of(char32_t cp) {
  // Writes the four-byte form without a check, so it is right only from U+10000 to U+10FFFF.
  // U+1F1EB, the indicator for F, becomes F0 9F 87 AB.
  std::string out;
  out += static_cast<char>(0xF0 | (cp >> 18));
  out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

}  // namespace

AreaCodePickerPage::AreaCodePickerPage() {
  allCountries_ = sortedForLocale(ResourceLoader::loadListAs<CountryRecord>());
  shownCountries_ = allCountries_;
}

std::string AreaCodePickerPage::flagText(const Text& regionCode) {
  if (!regionCode || regionCode->size() != 2) return {};
  const std::string& code = *regionCode;
  if (!isAsciiLetter(code[0]) || !isAsciiLetter(code[1])) return {};
  // Upper case first, because the offset below is counted from the capital A.
  std::string upper{static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))),
                    static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])))};
  if (upper == "TW") return {};
  // Regional indicator A is U+1F1E6, 127397 above "A".
  return utf8Of(char32_t(upper[0]) + 127397) + utf8Of(char32_t(upper[1]) + 127397);
}

std::vector<CountryPtr> AreaCodePickerPage::sortedForLocale(std::vector<CountryPtr> countries) {
  // Null records go first, since the comparison and the region search below dereference each
  // pointer.
  countries.erase(std::remove(countries.begin(), countries.end(), nullptr), countries.end());
  platform::TextCollator collator;
  // Stable, so countries whose names compare equal keep the order they were loaded in.
  std::stable_sort(countries.begin(), countries.end(), [&](const CountryPtr& a, const CountryPtr& b) {
    return collator.compare(str(a->name), str(b->name)) < 0;
  });
  std::string region = platform::Locale::regionCode();
  auto own = std::find_if(countries.begin(), countries.end(),
                          [&](const CountryPtr& c) { return sameRegionIgnoringCase(c->regionCode, region); });
  // Moves one element to the front and shifts those before it down by one: A, B, F, G with F as
  // the own country becomes F, A, B, G.
  if (own != countries.end()) std::rotate(countries.begin(), own, own + 1);
  return countries;
}

std::vector<CountryPtr> AreaCodePickerPage::matching(const std::vector<CountryPtr>& countries,
                                                     const std::string& text) {
  if (text.empty()) return countries;
  std::vector<CountryPtr> out;
  // Input order is kept, so the own country still leads when it matches. A dial code matches
  // anywhere in it, not just at its start.
  for (const auto& c : countries)
    if (platform::Locale::containsIgnoringCase(str(c->name), text) ||
        platform::Locale::containsIgnoringCase(str(c->dialCode), text))
      out.push_back(c);
  return out;
}

std::string AreaCodePickerPage::rowTitle(const CountryRecord& country) {
  // A country without a flag still gets the separating space, so its title starts with a blank.
  return flagText(country.regionCode) + " " + str(country.name);
}

std::string AreaCodePickerPage::rowDetail(const CountryRecord& country) {
  return str(StyleFactory::uiTheme()->dialPrefix) + " " + str(country.dialCode);
}

void AreaCodePickerPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  auto v = view();
  v->setBackgroundColor(Color::white());
  auto theme = StyleFactory::uiTheme();

  searchBar_ = std::make_shared<SearchBar>();
  searchBar_->setPlaceholder(str(StyleFactory::uiTexts()->txtSearchCountry));
  searchBar_->textDidChange = platform::weakTarget(
      this, [](AreaCodePickerPage& p, SearchBar&, const std::string& text) { p.search(text); });
  // The search key only puts the keyboard away; the rows already followed each change of the text.
  searchBar_->searchButtonClicked =
      platform::weakTarget(this, [](AreaCodePickerPage& p, SearchBar&) { p.view()->endEditing(true); });
  v->addSubview(searchBar_);

  tableView_ = std::make_shared<TableView>();
  tableView_->registerCell(kCellId, [] {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Value1, kCellId);
    cell->textLabelWidthFraction = 0.7;
    return cell;
  });
  // Needs the page to be owned by a shared_ptr already, or shared_from_this throws.
  auto self = std::static_pointer_cast<AreaCodePickerPage>(shared_from_this());
  tableView_->dataSource = std::shared_ptr<TableViewDataSource>(self);
  tableView_->delegate = std::shared_ptr<TableViewDelegate>(self);
  v->addSubview(tableView_);

  // The search bar fills the row of the back and close buttons, between them.
  const auto& back = backButton();
  const auto& close = closeButton();
  pin(searchBar_)
      .left(anchors(back).right)
      .right(anchors(close).left)
      .top(safeAnchors(v).top)
      .height(theme->navButtonSize + 2 * theme->pageMargin);
  pin(tableView_)
      .left(anchors(v).left)
      .right(anchors(v).right)
      .top(anchors(searchBar_).bottom)
      .bottom(safeAnchors(v).bottom);
}

void AreaCodePickerPage::search(const std::string& text) {
  // Filters the full list, not the shown one, so deleting a character brings rows back.
  shownCountries_ = matching(allCountries_, text);
  // Before the view is loaded there is no table; the new list is simply there when one is made.
  if (tableView_) tableView_->reloadData();
}

void AreaCodePickerPage::pick(std::size_t index) {
  if (index >= shownCountries_.size()) return;
  // A copy of the pointer, so the record survives a delegate that starts a search and replaces the
  // list.
  CountryPtr country = shownCountries_[index];
  if (auto delegate = pickerDelegate()) delegate->onCountryPicked(country);
  onBack();
}

int AreaCodePickerPage::numberOfRows(TableView&, int) {
  return static_cast<int>(shownCountries_.size());
}

TableViewCellPtr AreaCodePickerPage::cellForRow(TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCell(kCellId);
  // A row outside the list gets its cell back unfilled instead of reading past the end.
  if (!cell || ip.row < 0 || static_cast<std::size_t>(ip.row) >= shownCountries_.size()) return cell;
  const CountryRecord& country = *shownCountries_[static_cast<std::size_t>(ip.row)];
  cell->textLabel()->setText(rowTitle(country));
  cell->detailTextLabel()->setText(rowDetail(country));
  return cell;
}

void AreaCodePickerPage::didSelectRow(TableView& table, const IndexPath& ip) {
  table.deselectRow(ip);
  // A negative row is raised to 0 first, as the unsigned cast would turn it into a huge index.
  pick(static_cast<std::size_t>(std::max(0, ip.row)));
}

}  // namespace sdk
