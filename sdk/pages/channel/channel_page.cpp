#include "sdk/pages/channel/channel_page.h"

#include <algorithm>

#include "platform/foundation/weak_target.h"
#include "platform/ui/layout.h"
#include "platform/ui/remote_image.h"
#include "platform/ui/window.h"
#include "sdk/resources/record_mapping.h"
#include "sdk/resources/resource_loader.h"
#include "sdk/ui/presenter.h"
#include "sdk/ui/style_factory.h"

namespace sdk {

using namespace platform::ui;

namespace {

const Color kDarkGray = Color::gray(1.0 / 3);
const Color kLightGray = Color::gray(2.0 / 3);
const Color kOrange = Color::rgb(255, 149, 0);
constexpr double kHighlightFontSize = 14;

Color primary() {
  return StyleFactory::primaryColor().value_or(Color::systemBlue());
}

bool blank(const Text& t) {
  return !t || platform::isBlank(std::string_view(*t));
}

// Each search resumes where the last marker was cut, so neighbouring markers all go: "##a#"
// without "#" is "a". An empty marker must return early, as it would be found again and again with
// nothing erased.
void removeAll(std::string& text, const std::string& marker) {
  if (marker.empty()) return;
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
    text.erase(at, marker.size());
}

}  // namespace

// ---- the row ----

ChannelCell::ChannelCell() : TableViewCell(Style::Default, kReuseId) {
  // The table's own highlight is off because the card's border and the radio image show the
  // selection.
  selectionHighlights = false;
  showsSeparator = false;
  setBackgroundColor(Color::clear());
  auto theme = StyleFactory::uiTheme();
  card_ = std::make_shared<View>();
  card_->setBackgroundColor(Color::white());
  card_->setCornerRadius(theme->channelCornerRadius);
  card_->setClipsToBounds(true);
  // Only the colour is set here; setSelected switches the width between 0 and 1 to show or hide
  // the border.
  card_->setBorderColor(primary());
  contentView()->addSubview(card_);
  icon_ = std::make_shared<ImageView>();
  icon_->contentMode = ContentMode::ScaleAspectFit;
  card_->addSubview(icon_);
  name_ = std::make_shared<Label>();
  name_->setFont(Font::bold(theme->channelNameFontSize));
  name_->setTextColor(kDarkGray);
  card_->addSubview(name_);
  badge_ = std::make_shared<Label>();
  badge_->setTextColor(kLightGray);
  badge_->setFont(Font::system(theme->channelBadgeFontSize));
  badge_->setHidden(true);
  card_->addSubview(badge_);
  radio_ = std::make_shared<Button>();
  radio_->setUserInteractionEnabled(false);  // shows the selection; the row takes the touch
  radio_->setImage(ResourceLoader::bundleImage(theme->iconRadioOff));
  if (auto on = ResourceLoader::bundleImage(theme->iconRadioOn))
    radio_->setImage(on->tinted(primary()), ControlStateSelected);
  card_->addSubview(radio_);
}

// Turns the text between the two markers bold and drops the markers. With "[" and "]" as markers,
// "Get [10%] off" becomes "Get 10% off" with "10%" in the primary colour.
AttributedString ChannelCell::badgeText(const std::string& text) {
  auto theme = StyleFactory::uiTheme();
  const std::string& start = str(theme->badgeHighlightStart);
  const std::string& end = str(theme->badgeHighlightEnd);
  auto s = start.empty() ? std::string::npos : text.find(start);
  auto e = end.empty() ? std::string::npos : text.find(end);
  // Without both markers there is nothing to emphasise: stray ones are removed and the text takes
  // the theme's badge size instead of the highlight size.
  if (s == std::string::npos || e == std::string::npos) {
    std::string plain = text;
    removeAll(plain, start);
    removeAll(plain, end);
    return AttributedString(plain,
                            TextAttributes{Font::system(theme->channelBadgeFontSize), kLightGray, false, {}});
  }
  std::string highlighted;
  auto from = s + start.size();
  // Searched again from behind the start marker, because the first end marker may stand before it.
  // "a]b[c" finds none here and comes out as "abc" without emphasis.
  auto to = text.find(end, from);
  if (to != std::string::npos) highlighted = text.substr(from, to - from);
  // A second start marker inside the pair must go here too, or the highlighted part would not
  // match the cleaned text: "[a[b]" gives "ab" in both.
  removeAll(highlighted, start);
  std::string cleaned = text;
  removeAll(cleaned, start);
  removeAll(cleaned, end);
  AttributedString out(cleaned, TextAttributes{Font::system(kHighlightFontSize), kLightGray, false, {}});
  if (!highlighted.empty()) {
    // Looked up anew, since removing the markers has shifted the positions found in `text`.
    auto [a, b] = out.rangeOf(highlighted);
    if (a != std::string::npos)
      out.addAttributes(a, b, TextAttributes{Font::bold(kHighlightFontSize), primary(), false, {}});
  }
  return out;
}

void ChannelCell::setChannel(const PayChannelPtr& channel) {
  channel_ = channel;
  name_->setText(channel ? str(channel->channelName) : std::string());
  Text badge = channel ? channel->badgeText : Text();
  bool hasBadge = !blank(badge);
  badge_->setHidden(!hasBadge);
  if (hasBadge) badge_->setAttributedText(badgeText(*badge));
  // Cleared first, so a reused row doesn't show the previous channel's icon while the new one
  // loads or when there is no URL.
  icon_->setImage(nullptr);
  if (channel && !blank(channel->iconUrl)) setImageWithUrl(icon_, *channel->iconUrl);
  // The name's place depends on whether the badge is hidden, so a new channel needs a new layout.
  setNeedsLayout();
}

void ChannelCell::setSelected(bool selected) {
  TableViewCell::setSelected(selected);
  card_->setBorderWidth(selected ? 1 : 0);
  radio_->setSelected(selected);
}

void ChannelCell::prepareForReuse() {
  TableViewCell::prepareForReuse();
  // Takes the mark off before the row serves another channel; the page's cellForRow sets it again
  // where it belongs.
  setSelected(false);
  channel_.reset();
}

// For a 300 by 80 row, a margin of 10 and a name size of 16, the card is 284 by 70 at (10, 10).
// Icon, radio and texts are placed in the card's coordinates, not the row's.
void ChannelCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  auto theme = StyleFactory::uiTheme();
  double margin = theme->pageMargin;
  Rect b = bounds();
  // The visible row: in from the left and the top by the margin, narrower by the name size.
  Rect card{margin, margin, std::max(0.0, b.width() - theme->channelNameFontSize),
            std::max(0.0, b.height() - margin)};

  contentView()->setFrame({0, 0, b.width(), b.height()});
  card_->setFrame(card);
  double iconSide = theme->channelIconSize;
  double iconY = (card.height() - iconSide) / 2;
  icon_->setFrame({margin, iconY, iconSide, iconSide});
  double radioSide = 22;
  radio_->setFrame(
      {card.width() - margin - radioSide, (card.height() - radioSide) / 2, radioSide, radioSide});
  double textX = margin * 2 + iconSide;
  // Needs the radio's frame from above, as the text ends one margin before it. In a card 284 wide
  // with margin 10 and icon 40, the radio starts at 252 and the text at 60, leaving 182.
  double textWidth = std::max(0.0, radio_->frame().x() - margin - textX);
  // The huge height leaves the label free to answer the height it needs at this width.
  double nameHeight = name_->sizeThatFits({textWidth, 1e9}).height;
  // A name alone is centred in the card; with a badge it starts just below the icon's top edge and
  // the badge follows underneath.
  if (badge_->isHidden()) {
    name_->setFrame({textX, (card.height() - nameHeight) / 2, textWidth, nameHeight});
  } else {
    double top = iconY + theme->channelNameSpacing;
    name_->setFrame({textX, top, textWidth, nameHeight});
    double badgeHeight = badge_->sizeThatFits({textWidth, 1e9}).height;
    badge_->setFrame({textX, top + nameHeight + theme->channelNameSpacing, textWidth, badgeHeight});
  }
}

// ---- the page ----

void ChannelPage::readParam() {
  // The parameter may be an order object or a dictionary to map into one. Anything else gives an
  // empty order, so order_ is never null afterwards and viewDidLoad can read it unchecked.
  const Value& param = pageParam();
  order_ = param.objectAs<OrderResult>();
  if (!order_ && param.isDict()) order_ = mapping::fromDictionary<OrderResult>(param);
  if (!order_) order_ = std::make_shared<OrderResult>();
  channels_ = order_->channelList();
}

void ChannelPage::viewDidLoad() {
  SdkPage::viewDidLoad();
  readParam();
  auto theme = StyleFactory::uiTheme();
  auto texts = StyleFactory::uiTexts();
  auto v = view();
  v->setCornerRadius(theme->channelCornerRadius);
  v->setClipsToBounds(true);
  closeButton()->setHidden(false);  // the player must always be able to back out of a payment

  title_ = std::make_shared<Label>(str(texts->txtChannelPageTitle));
  title_->setTextColor(primary());
  title_->setFont(Font::bold(17));
  title_->setTextAlignment(TextAlignment::Center);
  v->addSubview(title_);

  // The grey behind the rows spans the card; the table in it is placed so its rows keep the same
  // distance from both edges (see below).
  tableBackdrop_ = std::make_shared<View>();
  tableBackdrop_->setBackgroundColor(kLightGray);
  tableBackdrop_->setUserInteractionEnabled(false);
  v->addSubview(tableBackdrop_);
  table_ = std::make_shared<TableView>();
  table_->setBackgroundColor(kLightGray);
  table_->separatorsVisible = false;
  table_->contentInset.bottom = kTableBottomInset;
  table_->rowHeight = theme->channelRowHeight;
  table_->registerCell(ChannelCell::kReuseId, [] { return std::make_shared<ChannelCell>(); });
  auto self = std::static_pointer_cast<ChannelPage>(shared_from_this());
  table_->dataSource = std::shared_ptr<TableViewDataSource>(self);
  table_->delegate = std::shared_ptr<TableViewDelegate>(self);
  v->addSubview(table_);

  payButton_ = StyleFactory::makeMainButton(str(texts->txtPayButton));
  payButton_->setCornerRadius(0);
  payButton_->addAction(ControlEvent::TouchUpInside,
                        platform::weakTarget(this, [](ChannelPage& p, Control&) { p.pay(); }));
  v->addSubview(payButton_);

  // Before the first selection the order's own amount (or its page text) stands on the button.
  setPayAmount(order_->amount ? order_->amount : order_->pageText);

  double side = theme->navButtonSize, margin = theme->pageMargin;
  pin(title_)
      .left(anchors(v).left, side + margin)
      .right(anchors(v).right, -(side + margin))
      .centerY(anchors(closeButton()).centerY)
      .height(side);
  pin(payButton_)
      .left(anchors(v).left)
      .right(anchors(v).right)
      .bottom(anchors(v).bottom)
      .height(theme->fieldHeight);
  // Rules apply in subview order, so the table is placed by the page's edges, not the button.
  pin(tableBackdrop_)
      .left(anchors(v).left)
      .right(anchors(v).right)
      .top(anchors(closeButton()).bottom, margin / 2)
      .bottom(anchors(v).bottom, -theme->fieldHeight);
  // A row starts the margin in from the table's left edge and is narrower than the table by the
  // name font size, so it ends (font size - margin) from the table's right edge: the table is
  // moved in on the side that would be nearer, and both sides of every row are equally far from
  // the card's edges.
  double nearer = 2 * margin - theme->channelNameFontSize;
  pin(table_)
      .left(anchors(v).left, std::max(0.0, -nearer))
      .right(anchors(v).right, -std::max(0.0, nearer))
      .top(anchors(closeButton()).bottom, margin / 2)
      .bottom(anchors(v).bottom, -theme->fieldHeight);

  table_->reloadData();
  if (!channels_.empty()) selectChannel(0);
}

// For orientations 1 and 2 the page fills the width and has the fixed extent as its height;
// otherwise the two swap. With margin 10 and extent 500, bounds of 400 by 800 at the origin give
// 380 by 500 at (10, 150).
Rect ChannelPage::pageFrame(const Rect& bounds) const {
  auto theme = StyleFactory::uiTheme();
  double margin = theme->pageMargin, extent = theme->channelPageExtent;
  int orientation = Application::shared().statusBarOrientation();
  if (orientation == 1 || orientation == 2)
    return {bounds.x() + margin, bounds.midY() - extent / 2, std::max(0.0, bounds.width() - 2 * margin),
            extent};
  return {bounds.midX() - extent / 2, bounds.y() + margin, extent,
          std::max(0.0, bounds.height() - 2 * margin)};
}

void ChannelPage::setPayAmount(const Text& amount) {
  std::string title = str(StyleFactory::uiTexts()->txtPayButton) + " " + str(amount);
  if (payButton_) payButton_->setTitle(title);
}

// Built anew for each selection, since the right-hand texts belong to the channel. At a width of
// 300 the left labels run from 12 to 150 and the right ones from 150 to 290, in two lines of 30.
ViewPtr ChannelPage::makeHeader(const PayChannel& channel) const {
  auto texts = StyleFactory::uiTexts();
  double width = table_ ? table_->bounds().width() : 0;
  auto header = std::make_shared<View>(Rect{0, 0, width, kHeaderHeight});
  header->setBackgroundColor(Color::white());
  auto add = [&](const Text& text, double top, bool right, Color color) {
    auto label = std::make_shared<Label>(str(text));
    label->setTextColor(color);
    label->setFont(Font::system(14));
    label->setTextAlignment(right ? TextAlignment::Right : TextAlignment::Left);
    double half = width / 2;
    label->setFrame(right ? Rect{half, top, std::max(0.0, half - 10), 30}
                          : Rect{12, top, std::max(0.0, half - 12), 30});
    header->addSubview(label);
  };
  add(texts->txtChannelHeaderA, 5, false, kDarkGray);
  add(texts->txtChannelHeaderB, 35, false, kDarkGray);
  add(channel.headerText, 5, true, kOrange);
  add(channel.promoText, 35, true, kOrange);
  return header;
}

ViewPtr ChannelPage::headerView() const {
  return table_ ? table_->tableHeaderView() : nullptr;
}

// Calls the selection handlers itself, so a selection made in code updates cells, header and
// amount just as a tap does. The old row is unmarked first; choosing the same row again only
// repeats the update.
void ChannelPage::selectChannel(std::size_t index) {
  if (!table_ || index >= channels_.size()) return;
  IndexPath ip{0, static_cast<int>(index)};
  if (auto old = table_->indexPathForSelectedRow(); old && old->row != ip.row) {
    table_->deselectRow(*old);
    didDeselectRow(*table_, *old);
  }
  table_->selectRow(ip);
  didSelectRow(*table_, ip);
}

void ChannelPage::pay() {
  // Channel and delegate are fetched before the window closes, so the call below doesn't depend on
  // the page's state after that. With an empty list `chosen` is null and the page closes without
  // calling the delegate.
  PayChannelPtr chosen = selectedIndex_ < channels_.size() ? channels_[selectedIndex_] : nullptr;
  auto delegate = delegateAs<ChannelPageDelegate>();
  Presenter::shared().closeTopWindow();
  if (delegate && chosen) delegate->onChannelChosen(*chosen);
}

void ChannelPage::onClose() {
  auto delegate = delegateAs<ChannelPageDelegate>();
  SdkPage::onClose();
  if (delegate) delegate->onChannelPageClosed();
}

int ChannelPage::numberOfRows(TableView&, int) {
  return static_cast<int>(channels_.size());
}

TableViewCellPtr ChannelPage::cellForRow(TableView& table, const IndexPath& ip) {
  auto cell = std::dynamic_pointer_cast<ChannelCell>(table.dequeueReusableCell(ChannelCell::kReuseId));
  if (!cell || ip.row < 0 || static_cast<std::size_t>(ip.row) >= channels_.size()) return cell;
  cell->setChannel(channels_[static_cast<std::size_t>(ip.row)]);
  // The mark comes from the table's selection, so a selected row that scrolls away and returns is
  // marked again.
  cell->setSelected(table.indexPathForSelectedRow() && table.indexPathForSelectedRow()->row == ip.row);
  return cell;
}

void ChannelPage::didSelectRow(TableView& table, const IndexPath& ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= channels_.size()) return;
  selectedIndex_ = static_cast<std::size_t>(ip.row);
  // A row out of sight may have no cell to mark; cellForRow then marks it when it is loaded.
  if (auto cell = std::dynamic_pointer_cast<ChannelCell>(table.cellForRow(ip))) cell->setSelected(true);
  const PayChannel& channel = *channels_[selectedIndex_];
  // A null view removes the header left by the previously selected channel.
  table.setTableHeaderView(channel.showsHeader ? makeHeader(channel) : nullptr);
  setPayAmount(channel.amount);
}

void ChannelPage::didDeselectRow(TableView& table, const IndexPath& ip) {
  // Only the look changes here; selectedIndex_ keeps its value until the next didSelectRow.
  if (auto cell = std::dynamic_pointer_cast<ChannelCell>(table.cellForRow(ip))) cell->setSelected(false);
}

}  // namespace sdk
