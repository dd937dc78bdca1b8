// The saved-account list: the accounts that logged in on this device, newest first, in a list that
// shows only the selected account until tapped; the player picks one and logs in with it, or
// goes on to another account. Rows can be deleted only while the list is open.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "sdk/ui/sdk_page.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

class SavedAccountsPage : public SdkPage,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate {
 public:
  SavedAccountsPage() = default;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;
  void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;
  void onTouchOutside(const std::vector<platform::ui::Touch>& touches) override;

  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);
  const std::vector<SavedAccountRow>& rows() const { return rows_; }
  std::size_t selectedIndex() const { return selected_; }
  const platform::ui::TableViewPtr& tableView() const { return table_; }
  const platform::ui::ButtonPtr& loginButton() const { return login_; }
  const platform::ui::ButtonPtr& otherAccountButton() const { return other_; }

  void login();
  void openLoginHome();
  // Deletes the row at `index` of the open list; nothing while the list is collapsed.
  void deleteRow(std::size_t index);

  // The second line of a row: the last-login label and the relative time.
  static std::string lastLoginText(const SavedAccountRow& row);

  // ---- the table's questions ----
  int numberOfRows(platform::ui::TableView&, int section) override;
  platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView&,
                                            const platform::ui::IndexPath&) override;
  bool canEditRow(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  void commitDelete(platform::ui::TableView&, const platform::ui::IndexPath&) override;
  void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath&) override;

  static constexpr double kRowHeight = 52;

 private:
  // The row shown at a table position: the selected one while collapsed.
  std::size_t rowAt(int position) const;
  void layoutList();

  std::vector<SavedAccountRow> rows_;
  std::size_t selected_ = 0;
  bool expanded_ = false;
  platform::ui::TableViewPtr table_;
  platform::ui::ButtonPtr login_, other_;
  double listTop_ = 0, listMaxHeight_ = 0;
};

}  // namespace sdk
