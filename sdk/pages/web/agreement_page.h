// The agreement page: the theme's two documents on two horizontally paged panes under a
// two-item segmented control (each follows the other). A document whose path extension contains
// the theme's text marker is downloaded once and shown as read-only text; any other is loaded
// in a web view. An accept button always, a decline button when the parameter is false; each
// closes the page and then calls the completion with true (accept) or false (decline).
// The login pages open it through AccountPageLinks::makeAgreementPage, which the core implements.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_view.h"
#include "platform/web/web_view.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

class AgreementPage : public SdkPage {
 public:
  using Completion = std::function<void(bool accepted)>;

  // Parameter false: the decline button shows too.
  static std::shared_ptr<AgreementPage> make(bool acceptOnly, Completion completion);
  // Whether the document is shown as downloaded text (its path extension contains the marker).
  static bool isTextDocument(const std::string& address);

  void setCompletion(Completion completion) { completion_ = std::move(completion); }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void onClose() override;

  // Shows pane `index` (0 or 1) and selects its segment.
  void showPane(int index);
  void accept();
  void decline();

  const std::shared_ptr<platform::ui::SegmentedControl>& segments() const { return segments_; }
  const std::shared_ptr<platform::ui::ScrollView>& pager() const { return pager_; }
  const std::vector<platform::ui::ViewPtr>& panes() const { return panes_; }
  const platform::ui::ButtonPtr& acceptButton() const { return acceptButton_; }
  const platform::ui::ButtonPtr& declineButton() const { return declineButton_; }

 private:
  platform::ui::ViewPtr makePane(const std::string& address);
  void layoutPanes();
  void finish(bool accepted);

  Completion completion_;
  std::shared_ptr<platform::ui::SegmentedControl> segments_;
  std::shared_ptr<platform::ui::ScrollView> pager_;
  std::vector<platform::ui::ViewPtr> panes_;
  platform::ui::ButtonPtr acceptButton_, declineButton_;
  bool finished_ = false;
};

}  // namespace sdk
