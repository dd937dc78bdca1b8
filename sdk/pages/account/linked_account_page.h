// The choice among the accounts linked to one phone: one name per row, the chosen one checked;
// confirming logs that account in with the same phone and code.
#pragma once

#include <memory>

#include "platform/ui/scroll_view.h"
#include "sdk/account/linked_account_choice.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class LinkedAccountPage : public SdkPage,
                          public platform::ui::TableViewDataSource,
                          public platform::ui::TableViewDelegate {
 public:
  void viewDidLoad() override;

  std::size_t selectedIndex() const { return selected_; }
  const platform::ui::TableViewPtr& tableView() const { return table_; }
  const platform::ui::ButtonPtr& confirmButton() const { return confirm_; }
  const platform::ui::ButtonPtr& cancelButton() const { return cancel_; }

  void confirm();
  void cancel();

  int numberOfRows(platform::ui::TableView&, int section) override;
  platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView&,
                                            const platform::ui::IndexPath&) override;
  void didSelectRow(platform::ui::TableView&, const platform::ui::IndexPath&) override;

  static constexpr const char* kCellId = "LinkedAccountCell";

 private:
  std::shared_ptr<LinkedAccountChoice> choice() const;

  std::size_t selected_ = 0;
  platform::ui::TableViewPtr table_;
  platform::ui::ButtonPtr confirm_, cancel_;
};

}  // namespace sdk
