// The country picker the area-code button opens: the bundle's countries sorted by name in the
// current locale's order with the locale's own country first, each row with its flag and dial
// code, and a search by name or dial code. Picking a row reports the country to the picker's
// delegate and goes back. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "sdk/ui/phone_field.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class AreaCodePickerPage : public SdkPage,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate {
 public:
  AreaCodePickerPage();

  std::shared_ptr<AreaCodePickerDelegate> pickerDelegate() const { return pickerDelegate_.lock(); }
  void setPickerDelegate(const std::shared_ptr<AreaCodePickerDelegate>& delegate) {
    pickerDelegate_ = delegate;
  }

  const std::vector<CountryPtr>& allCountries() const { return allCountries_; }
  const std::vector<CountryPtr>& shownCountries() const { return shownCountries_; }
  const std::shared_ptr<platform::ui::SearchBar>& searchBar() const { return searchBar_; }
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }

  // Shows the countries whose name or dial code contains `text` (ignoring case); all of them
  // for an empty text. The search bar calls it on every change.
  void search(const std::string& text);
  // Reports the country of shown row `index` to the delegate, then goes back.
  void pick(std::size_t index);

  // ---- the rules, for the button and for tests ----
  // The two regional-indicator symbols of a two-letter region code ("FR" gives the French
  // flag); "" for "TW" and for anything that is not two letters.
  static std::string flagText(const Text& regionCode);
  // Sorted by name in the current locale's order, ignoring case; the first country of the
  // locale's region (ignoring case) moved to the front.
  static std::vector<CountryPtr> sortedForLocale(std::vector<CountryPtr> countries);
  static std::vector<CountryPtr> matching(const std::vector<CountryPtr>& countries, const std::string& text);
  // A row's texts: "<flag> <name>" and "<dial prefix> <dial code>".
  static std::string rowTitle(const CountryRecord& country);
  static std::string rowDetail(const CountryRecord& country);

  // ---- the platform's calls ----
  void viewDidLoad() override;
  int numberOfRows(platform::ui::TableView&, int section) override;
  platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table,
                                            const platform::ui::IndexPath& ip) override;
  void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;

 private:
  std::weak_ptr<AreaCodePickerDelegate> pickerDelegate_;
  std::vector<CountryPtr> allCountries_, shownCountries_;
  std::shared_ptr<platform::ui::SearchBar> searchBar_;
  std::shared_ptr<platform::ui::TableView> tableView_;
};

using AreaCodePickerPagePtr = std::shared_ptr<AreaCodePickerPage>;

}  // namespace sdk
