// The choice of payment channel for an order (page kind 4): one row per channel with its icon,
// name, badge and a radio mark, a header with the selected channel's texts when it asks for
// one, and the pay button with the selected channel's amount. It reports the chosen channel, or
// that the player closed it, to its delegate, the payment flow. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "sdk/pay/channel_page_delegate.h"
#include "sdk/pay/pay_records.h"
#include "sdk/ui/sdk_page.h"

namespace sdk {

// One channel row. The visible row is a card inset in the cell; it carries the border and the
// corner radius.
class ChannelCell : public platform::ui::TableViewCell {
 public:
  static constexpr const char* kReuseId = "channel";
  ChannelCell();

  void setChannel(const PayChannelPtr& channel);
  const PayChannelPtr& channel() const { return channel_; }

  const platform::ui::ViewPtr& cardView() const { return card_; }
  const platform::ui::ImageViewPtr& iconView() const { return icon_; }
  const platform::ui::LabelPtr& nameLabel() const { return name_; }
  const platform::ui::LabelPtr& badgeLabel() const { return badge_; }
  const platform::ui::ButtonPtr& radioButton() const { return radio_; }

  void setSelected(bool selected) override;
  void prepareForReuse() override;
  void layoutSubviews() override;
  std::string className() const override { return "ChannelCell"; }

  // The badge as shown: between the highlight markers the part in bold primary colour, every
  // marker taken out; without both markers the text as it is (a lone marker is taken out).
  static platform::ui::AttributedString badgeText(const std::string& text);

 private:
  PayChannelPtr channel_;
  platform::ui::ViewPtr card_;
  platform::ui::ImageViewPtr icon_;
  platform::ui::LabelPtr name_, badge_;
  platform::ui::ButtonPtr radio_;
};
using ChannelCellPtr = std::shared_ptr<ChannelCell>;

class ChannelPage : public SdkPage,
                    public platform::ui::TableViewDataSource,
                    public platform::ui::TableViewDelegate {
 public:
  static constexpr double kHeaderHeight = 64;
  static constexpr double kTableBottomInset = 10;

  const std::shared_ptr<OrderResult>& order() const { return order_; }
  const std::vector<PayChannelPtr>& channels() const { return channels_; }
  std::size_t selectedIndex() const { return selectedIndex_; }
  const std::shared_ptr<platform::ui::TableView>& channelTable() const { return table_; }
  const platform::ui::ButtonPtr& payButton() const { return payButton_; }
  const platform::ui::LabelPtr& titleLabel() const { return title_; }
  // The header above the table while the selected channel asks for one, else null.
  platform::ui::ViewPtr headerView() const;

  // Selects row `index` as a tap does.
  void selectChannel(std::size_t index);
  // The pay button: closes the page, then reports the selected channel.
  void pay();
  void onClose() override;

  // ---- the platform's calls ----
  void viewDidLoad() override;
  platform::ui::Rect pageFrame(const platform::ui::Rect& containerBounds) const override;
  int numberOfRows(platform::ui::TableView&, int section) override;
  platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView& table,
                                            const platform::ui::IndexPath& ip) override;
  void didSelectRow(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;
  void didDeselectRow(platform::ui::TableView& table, const platform::ui::IndexPath& ip) override;

 private:
  void readParam();
  void setPayAmount(const Text& amount);
  platform::ui::ViewPtr makeHeader(const PayChannel& channel) const;

  std::shared_ptr<OrderResult> order_;
  std::vector<PayChannelPtr> channels_;
  std::size_t selectedIndex_ = 0;
  std::shared_ptr<platform::ui::TableView> table_;
  platform::ui::ViewPtr tableBackdrop_;
  platform::ui::ButtonPtr payButton_;
  platform::ui::LabelPtr title_;
};

}  // namespace sdk
