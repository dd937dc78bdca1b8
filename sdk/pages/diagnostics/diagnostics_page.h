// The diagnostics page: a browser for nested dictionaries. Each added dictionary is a section
// of a grouped table, one row per key in case-insensitive order; a row whose value is a
// dictionary or a list drills down into a new page, any other row copies its value to the
// pasteboard. The contact page opens it on the app's information and the configuration records.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/scroll_view.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class DiagnosticsPage : public SdkPage,
                        public platform::ui::TableViewDataSource,
                        public platform::ui::TableViewDelegate {
 public:
  // Pushes (without animation) a page showing `dictionary` as its one section titled `title` on
  // `from`'s navigation stack; nothing when `from` has none. Answers the page.
  static std::shared_ptr<DiagnosticsPage> present(const platform::ui::ViewControllerPtr& from,
                                                  const platform::Value& dictionary,
                                                  const std::string& title);
  // The same with the configuration snapshot under an empty title.
  static std::shared_ptr<DiagnosticsPage> present(const platform::ui::ViewControllerPtr& from);
  // One dictionary of six entries, under the theme's diagSection… titles: the app's information
  // (Info.json), then the dictionary forms of the server's self-description, the common
  // request fields, the device description, the feature switches and the integration keys.
  static platform::Dict configurationSnapshot();

  // Appends a section: a copy of `dictionary`, its keys sorted ignoring case, `title`. A value
  // that is not a dictionary changes nothing. Any thread: off the main thread the append is
  // posted to the main loop.
  void addSection(const platform::Value& dictionary, const std::string& title);
  // Drill-down: a new page pushed without animation with `dictionary` as its section titled
  // `key`; a list becomes a dictionary under the keys "[0]", "[1]"... titled "<key> (Array)".
  void openDictionaryPage(const platform::Value& dictionary, const std::string& key);
  void openListPage(const platform::Value& list, const std::string& key);
  // What selecting a row does (the selection is cleared at once).
  void selectRow(const platform::ui::IndexPath& ip);

  // ---- what the page shows (main thread) ----
  std::size_t sectionCount() const;
  std::string sectionTitle(std::size_t section) const;
  std::vector<std::string> sectionKeys(std::size_t section) const;
  // The row's value; absent outside the table.
  platform::Value rowValue(const platform::ui::IndexPath& ip) const;
  const std::shared_ptr<platform::ui::TableView>& tableView() const { return tableView_; }
  // The heading between the back and close buttons: the first section's title (the key a
  // drill-down came from), or the diagnostics title when it has none.
  const platform::ui::LabelPtr& titleLabel() const { return titleLabel_; }
  std::string pageTitle() const;

  // Keys in the page's order: case-insensitive, then byte order for keys equal but for case.
  static std::vector<std::string> sortedKeys(const platform::Dict& dictionary);
  // A row's value text: empty for a dictionary or a list (the row drills down instead).
  static std::string valueText(const platform::Value& value);
  static constexpr const char* kCellIdentifier = "DiagnosticsPage";

  // ---- the platform's calls ----
  void viewDidLoad() override;
  platform::ui::Rect pageFrame(const platform::ui::Rect& containerBounds) const override;
  int numberOfSections(platform::ui::TableView&) override;
  int numberOfRows(platform::ui::TableView&, int section) override;
  platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table,
                                            const platform::ui::IndexPath& ip) override;
  std::string titleForHeader(platform::ui::TableView&, int section) override;
  void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  double heightForRow(platform::ui::TableView&, const platform::ui::IndexPath&) override;

 private:
  struct Section {
    platform::Dict values;
    std::vector<std::string> keys;
    std::string title;
  };
  void appendSection(platform::Dict dictionary, std::string title);
  const Section* section(std::size_t index) const;

  mutable std::mutex mutex_;  // the sections: appended from any thread's call, read on the main one
  std::vector<Section> sections_;
  std::shared_ptr<platform::ui::TableView> tableView_;
  platform::ui::LabelPtr titleLabel_;
};

using DiagnosticsPagePtr = std::shared_ptr<DiagnosticsPage>;

}  // namespace sdk
