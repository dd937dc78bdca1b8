/*
 * Implements the toolkit's basic widgets: text labels, touch-tracking controls, image views,
 * buttons, spinners, segmented controls and stack views. Widgets answer a natural size, which a
 * container such as the stack view reads before it sets frames, and then draw inside their bounds
 * through Cairo. Labels keep laid-out text in caches that setters drop and const methods refill;
 * long plain text takes a second path that estimates heights and lays out only the paragraphs near
 * the visible area. Touches become control events sent to registered actions, and button setters
 * push the look resolved for the current state into an inner label and image view.
 */
#include "platform/ui/controls.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/main_loop.h"
#include "platform/ui/cairo_support.h"

namespace platform::ui {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

// ---- label ----

Label::Label() {
  setUserInteractionEnabled(false);
}
Label::Label(std::string text) : Label() {
  text_ = std::move(text);
}
Label::~Label() = default;

const std::string& Label::text() const {
  return attributed_ ? attributed_->text() : text_;
}

void Label::setText(std::string t) {
  // Attributed text wins wherever the content is read, so it must go before plain text can show.
  attributed_.reset();
  text_ = std::move(t);
  invalidate();
}

void Label::setAttributedText(AttributedString a) {
  attributed_ = std::move(a);
  text_.clear();
  invalidate();
}

// Both caches go together, because new content may move the label between the short and the long
// path. The superview is asked for layout, as it is the one that sizes the label.
void Label::invalidate() {
  cache_.reset();
  paragraphs_.reset();
  if (auto p = superview()) p->setNeedsLayout();
}

AttributedString Label::effectiveText() const {
  return attributed_ ? *attributed_ : AttributedString(text_);
}

// Answers the size for a width limit; a width of zero or less, or an infinite one, means no limit.
// Long text gets an answer from paragraph estimates, other text from a throwaway layout, so the
// drawing cache is not disturbed.
Size Label::sizeThatFits(Size available) const {
  if (isLong()) {
    double w = available.width > 0 && std::isfinite(available.width) ? available.width : kInf;
    const Paragraphs& ps = paragraphs(w);
    double used = w;
    if (!std::isfinite(w)) {
      // One line per paragraph: as wide as the widest, by the estimate.
      used = 0;
      for (const auto& p : ps.items) used = std::max(used, p.narrow * ps.narrowWidth + p.wide * ps.wideWidth);
    }
    // `tops` has one entry more than `items`, and that last entry is the total height.
    return {std::ceil(used), std::ceil(ps.tops.back())};
  }
  double w = available.width > 0 ? available.width : kInf;
  // One line is measured without a limit and clamped afterwards: text 300 wide with 200 available
  // answers 200, not the height of a wrapped layout.
  if (lines_ == 1) w = kInf;
  // Tail truncation over several lines is measured as word wrap, with the line limit still
  // applied. Alignment is fixed because only the size is used.
  TextLayout l(
      effectiveText(), font_, color_, w, lines_,
      breakMode_ == LineBreakMode::TruncateTail && lines_ != 1 ? LineBreakMode::WordWrap : breakMode_,
      TextAlignment::Left);
  Size s = l.usedSize();
  if (std::isfinite(available.width) && available.width > 0) s.width = std::min(s.width, available.width);
  // Empty text takes no room at all, not even the height of a line.
  if (text().empty()) return {0, 0};
  return {std::ceil(s.width), std::ceil(s.height)};
}

Size Label::intrinsicContentSize() const {
  return sizeThatFits({kInf, kInf});
}

// The cache is keyed by width alone; changes to the text reach it through invalidate(). The
// reference holds until the next invalidation or a call at another width.
const TextLayout& Label::textLayout() const {
  double w = bounds().width();
  if (!cache_ || cacheWidth_ != w) {
    cache_ = std::make_unique<TextLayout>(effectiveText(), font_, color_, w > 0 ? w : kInf, lines_,
                                          breakMode_, alignment_);
    cacheWidth_ = w;
  }
  return *cache_;
}

Point Label::textOrigin() const {
  // A long text starts at the top: its height is an estimate that settles while it is drawn, and
  // centring on it would move the text each time it does.
  if (isLong()) return {0, 0};
  Size used = textLayout().usedSize();
  // Text is centred vertically in the label, as the phone draws it.
  return {0, std::max(0.0, (bounds().height() - used.height) / 2)};
}

void Label::draw(DrawContext& ctx) const {
  if (text().empty()) return;
  if (isLong()) {
    drawParagraphs(ctx);
    return;
  }
  const TextLayout& l = textLayout();
  Point o = textOrigin();
  cairo_save(ctx.cr);
  cairo_rectangle(ctx.cr, 0, 0, bounds().width(), bounds().height());
  cairo_clip(ctx.cr);
  detail::drawTextLayout(ctx.cr, l, o, color_);
  cairo_restore(ctx.cr);
}

namespace {
// Longer lines are cut: Pango's cost grows faster than the length of one paragraph.
constexpr std::size_t kMaxParagraphBytes = 4096;
// Word wrapping leaves the ends of lines short; estimates allow for it.
constexpr double kWrapSlack = 1.08;

// UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts characters instead of
// bytes.
bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}
}  // namespace

// Only plain text without a line limit qualifies: estimates ignore attributes, and a limit would
// have to be shared out among separately laid-out paragraphs.
bool Label::isLong() const {
  return !attributed_ && lines_ == 0 && text_.size() >= kLongTextBytes;
}

// Splits the text at newlines, cuts overlong lines further, and gives each piece an estimated
// height without laying it out. The result is cached for one width; asking for another discards it
// together with the layouts and measured heights it held. Pieces are byte ranges into text_, so
// they are valid only while text_ is unchanged, which invalidate() sees to.
Label::Paragraphs& Label::paragraphs(double width) const {
  if (paragraphs_ && paragraphs_->width == width) return *paragraphs_;
  auto ps = std::make_unique<Paragraphs>();
  ps->width = width;
  ps->lineHeight = lineHeight(font_);
  static const std::string narrowSample = "The quick brown fox jumps over the lazy dog, 0123456789.";
  static const std::string wideSample = "\xE6\xB1\x89\xE5\xAD\x97\xE6\xB5\x8B\xE8\xAF\x95";  // 汉字测试
  ps->narrowWidth = measureLineWidth(narrowSample, font_) / double(narrowSample.size());
  // The sample holds four characters of three bytes each, so its width is divided by 4 and not by
  // its byte size.
  ps->wideWidth = measureLineWidth(wideSample, font_) / 4;
  auto add = [&](std::size_t s, std::size_t e) {
    Paragraph p;
    p.start = s;
    p.end = e;
    for (std::size_t i = s; i < e; ++i) {
      auto c = static_cast<unsigned char>(text_[i]);
      if (isContinuation(c)) continue;
      // Lead bytes from E3 on start CJK, kana, hangul and emoji: about an em wide each.
      if (c >= 0xE3)
        ++p.wide;
      else
        ++p.narrow;
    }
    // For example, 100 narrow characters of width 7 give 700 * 1.08 = 756; at width 300 that is
    // 2.52, rounded up to 3 lines. An empty paragraph still counts as one line.
    double est = (p.narrow * ps->narrowWidth + p.wide * ps->wideWidth) * kWrapSlack;
    p.height = std::isfinite(width) && width > 0 ? std::max(1.0, std::ceil(est / width)) * ps->lineHeight
                                                 : ps->lineHeight;
    ps->items.push_back(std::move(p));
  };
  const std::size_t n = text_.size();
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text_.find('\n', pos);
    if (nl == std::string::npos) nl = n;
    std::size_t s = pos;
    while (nl - s > kMaxParagraphBytes) {
      std::size_t cut = s + kMaxParagraphBytes;
      // Prefers to cut just after a space, but only one in the second half of the piece: from s =
      // 0 the space must be at byte 2048 or later. The search may run back past s, and the same
      // test rejects such a hit. Otherwise the cut backs up to the start of a UTF-8 character so
      // that none is split.
      std::size_t space = text_.rfind(' ', cut - 1);
      if (space != std::string::npos && space >= s + kMaxParagraphBytes / 2)
        cut = space + 1;
      else
        while (cut > s + 1 && isContinuation(static_cast<unsigned char>(text_[cut]))) --cut;
      add(s, cut);
      s = cut;
    }
    // Runs for empty lines too, so "a\n\nb" gives three paragraphs, and a trailing newline adds an
    // empty last one.
    add(s, nl);
    if (nl == n) break;
    pos = nl + 1;
  }
  // Running sums of the heights: 20, 40 and 20 give tops 0, 20, 60 and 80. Paragraph i spans
  // tops[i] to tops[i + 1].
  ps->tops.assign(ps->items.size() + 1, 0);
  for (std::size_t i = 0; i < ps->items.size(); ++i) ps->tops[i + 1] = ps->tops[i] + ps->items[i].height;
  paragraphs_ = std::move(ps);
  return *paragraphs_;
}

// Draws only the paragraphs that meet the clip area. It lays them out first, replaces their
// estimated heights with measured ones, and moves the paragraphs below to match. The cache changes
// although the method is const.
void Label::drawParagraphs(DrawContext& ctx) const {
  double w = bounds().width();
  Paragraphs& ps = paragraphs(w > 0 ? w : kInf);
  Point o = textOrigin();
  double x1, y1, x2, y2;
  cairo_clip_extents(ctx.cr, &x1, &y1, &x2, &y2);
  // The visible band in text coordinates: the clip area limited to the label's own bounds.
  double top = std::max(0.0, y1 - o.y), bottom = std::min(bounds().height(), y2) - o.y;
  if (bottom <= top) return;
  // Finds the last paragraph whose top is at or above y. With tops 0, 20, 60 and 80, y = 25 lands
  // on the entry 60 and steps back to index 1.
  auto first = [&](double y) {
    auto it = std::upper_bound(ps.tops.begin(), ps.tops.end(), y);
    return it == ps.tops.begin() ? std::size_t{0} : std::size_t(it - ps.tops.begin() - 1);
  };
  // Measuring what is on screen changes the heights, which can bring other paragraphs into view:
  // a few passes settle it.
  bool changed = false;
  for (int pass = 0; pass < 4; ++pass) {
    bool again = false;
    for (std::size_t i = first(top); i < ps.items.size() && ps.tops[i] < bottom; ++i) {
      Paragraph& p = ps.items[i];
      // A paragraph that still has its layout was measured already, so later passes only pay for
      // those newly in view.
      if (p.layout) continue;
      p.layout = std::make_unique<TextLayout>(
          text_.substr(p.start, p.end - p.start), font_, ps.width, 0, LineBreakMode::WordWrap,
          alignment_ == TextAlignment::Natural ? TextAlignment::Left : alignment_);
      double h = p.layout->usedSize().height;
      if (h <= 0) h = ps.lineHeight;  // an empty paragraph still takes its line
      if (!p.measured || h != p.height) again = true;
      p.height = h;
      p.measured = true;
    }
    if (!again) break;
    changed = true;
    // A changed height shifts every paragraph after it, so the sums are rebuilt before the next
    // pass or the drawing reads them.
    for (std::size_t i = 0; i < ps.items.size(); ++i) ps.tops[i + 1] = ps.tops[i] + ps.items[i].height;
  }
  cairo_save(ctx.cr);
  cairo_rectangle(ctx.cr, 0, 0, bounds().width(), bounds().height());
  cairo_clip(ctx.cr);
  // The passes are limited, so a paragraph may have come into view without a layout; the test
  // below skips it.
  for (std::size_t i = first(top); i < ps.items.size() && ps.tops[i] < bottom; ++i)
    if (ps.items[i].layout)
      detail::drawTextLayout(ctx.cr, *ps.items[i].layout, {o.x, o.y + ps.tops[i]}, color_);
  cairo_restore(ctx.cr);
  // Layouts far from what is drawn go; their heights stay.
  double margin = std::max(bottom - top, ps.lineHeight) * 2;
  // With a band from 0 to 600 the margin is 1200: paragraphs that start below 1800 lose their
  // layouts, while those nearer stay ready for small scrolls.
  for (std::size_t i = 0; i < ps.items.size(); ++i)
    if (ps.items[i].layout && (ps.tops[i + 1] < top - margin || ps.tops[i] > bottom + margin))
      ps.items[i].layout.reset();
  // The height the superview sized the label from has moved: it may lay out again.
  if (changed)
    if (auto p = superview()) p->setNeedsLayout();
}

// ---- control ----

int Control::addAction(ControlEvent event, Action action) {
  // Ids only count up here, so an id kept after its action was removed does not match a newer
  // action.
  int id = nextId_++;
  actions_.push_back({id, unsigned(event), std::move(action)});
  return id;
}

// Drops an entry if it shares any bit with `event`, so an action registered for several events
// goes for all of them.
void Control::removeActions(ControlEvent event) {
  actions_.erase(
      std::remove_if(actions_.begin(), actions_.end(), [&](auto& e) { return e.events & unsigned(event); }),
      actions_.end());
}

void Control::removeAction(int id) {
  actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](auto& e) { return e.id == id; }),
                 actions_.end());
}

void Control::sendActions(ControlEvent event) {
  // An action may release the last outside reference to this control, or add and remove actions.
  // The lock keeps the object alive and the copy keeps the iteration valid; an action removed
  // during the send still runs this once.
  auto keep = weak_from_this().lock();
  auto copy = actions_;
  for (auto& e : copy)
    if ((e.events & unsigned(event)) && e.action) e.action(*this);
}

unsigned Control::state() const {
  unsigned s = ControlStateNormal;
  if (highlighted_) s |= ControlStateHighlighted;
  if (!enabled_) s |= ControlStateDisabled;
  if (selected_) s |= ControlStateSelected;
  return s;
}

ViewPtr Control::hitTest(Point p) {
  auto hit = View::hitTest(p);
  // A disabled control swallows the touch without acting, so it does not reach what is behind.
  return hit;
}

void Control::touchesBegan(const std::vector<Touch>&) {
  if (!enabled_) return;
  tracking_ = true;
  setHighlighted(true);
  sendActions(ControlEvent::TouchDown);
}

void Control::touchesMoved(const std::vector<Touch>& t) {
  if (!tracking_ || t.empty()) return;
  Point p = t.front().locationIn(this);
  // The finger may stray kTouchSlop past each edge before the highlight goes, and sliding back in
  // restores it. The comparison avoids needless state changes on every move.
  bool inside = bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
  if (inside != isHighlighted()) setHighlighted(inside);
}

void Control::touchesEnded(const std::vector<Touch>& t) {
  if (!tracking_) return;
  tracking_ = false;
  bool inside = !t.empty() && bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(t.front().locationIn(this));
  setHighlighted(false);
  // A control disabled in the middle of a touch still ends tracking and loses its highlight, but
  // sends nothing.
  if (!enabled_) return;
  if (inside) {
    // A completed tap sends two events, so one action registered for both bits runs twice.
    sendActions(ControlEvent::TouchUpInside);
    sendActions(ControlEvent::PrimaryActionTriggered);
  } else {
    sendActions(ControlEvent::TouchUpOutside);
  }
}

void Control::touchesCancelled(const std::vector<Touch>&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActions(ControlEvent::TouchCancel);
}

// ---- image view ----

ImageView::ImageView(std::shared_ptr<Image> image) : ImageView() {
  image_ = std::move(image);
  if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
}

// A negative size means there is no natural size; StackView tests for it and uses the view's
// current bounds instead.
Size ImageView::intrinsicContentSize() const {
  return image_ ? image_->size() : Size{-1, -1};
}

void ImageView::draw(DrawContext& ctx) const {
  if (!image_) return;
  // A template image is recoloured on each draw, so a new tint needs no change to the stored
  // image.
  auto img = image_->isTemplate() ? image_->tinted(tintColor()) : image_;
  detail::drawImage(ctx.cr, *img, bounds(), contentMode);
}

// ---- button ----

Button::Button(Type type) : type_(type) {
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::system(type == Type::System ? 17 : 15));
  titleLabel_->setTextAlignment(TextAlignment::Left);
  imageView_ = std::make_shared<ImageView>();
  imageView_->contentMode = ContentMode::Center;
  addSubview(imageView_);
  addSubview(titleLabel_);
  // Set before stateChanged(), which resolves the colour from this map.
  titleColors_[ControlStateNormal] = type == Type::System ? Color::systemBlue() : Color::white();
  stateChanged();
}

// Picks the entry for the current state: first the exact combination, then a single bit in the
// order disabled, selected, highlighted, and last the normal entry. A button both selected and
// highlighted, with entries for selected and normal, gets the selected one. Answers null when
// nothing fits; otherwise the pointer refers into the map and lasts as long as that entry.
template <class T>
const T* Button::lookup(const std::map<unsigned, T>& m) const {
  unsigned s = state();
  auto it = m.find(s);
  if (it != m.end()) return &it->second;
  for (unsigned bit :
       {unsigned(ControlStateDisabled), unsigned(ControlStateSelected), unsigned(ControlStateHighlighted)})
    if (s & bit) {
      it = m.find(bit);
      if (it != m.end()) return &it->second;
    }
  it = m.find(ControlStateNormal);
  return it == m.end() ? nullptr : &it->second;
}

void Button::setTitle(const std::string& t, unsigned s) {
  titles_[s] = t;
  stateChanged();
}
void Button::setTitleColor(Color c, unsigned s) {
  titleColors_[s] = c;
  stateChanged();
}
void Button::setImage(std::shared_ptr<Image> i, unsigned s) {
  images_[s] = std::move(i);
  stateChanged();
}
void Button::setBackgroundImage(std::shared_ptr<Image> i, unsigned s) {
  backgrounds_[s] = std::move(i);
  stateChanged();
}
void Button::setAttributedTitle(AttributedString t, unsigned s) {
  attributedTitles_[s] = std::move(t);
  stateChanged();
}

// An exact plain title for the asked state comes first. Only for the current state does the
// fallback order of lookup() apply, with attributed titles ahead of plain ones; any other state
// falls back to the normal title.
std::string Button::title(unsigned s) const {
  auto it = titles_.find(s);
  if (it != titles_.end()) return it->second;
  if (s == state()) {
    if (auto* a = lookup(attributedTitles_)) return a->text();
    if (auto* t = lookup(titles_)) return *t;
  }
  it = titles_.find(ControlStateNormal);
  return it == titles_.end() ? std::string() : it->second;
}

std::shared_ptr<Image> Button::currentImage() const {
  auto* i = lookup(images_);
  return i ? *i : nullptr;
}
std::shared_ptr<Image> Button::currentBackgroundImage() const {
  auto* i = lookup(backgrounds_);
  return i ? *i : nullptr;
}

Color Button::currentTitleColor() const {
  auto* c = lookup(titleColors_);
  Color col = c ? *c : Color::white();
  if (type_ == Type::System) {
    // A system button follows the tint only while its colours are untouched: one entry at most,
    // still the default blue. The dimmed and grey looks below likewise give way to colours set for
    // those states.
    if (titleColors_.size() <= 1 && (!c || *c == Color::systemBlue())) col = tintColor();
    if (isHighlighted() && !titleColors_.count(ControlStateHighlighted)) col = col.withAlpha(col.a * 0.3);
    if (!isEnabled() && !titleColors_.count(ControlStateDisabled)) col = Color::gray(0.6, 0.8);
  }
  return col;
}

// Resolves title, colour and images for the current state and pushes them into the subviews.
// Whatever alters one of the state maps has to end here, or the subviews keep showing the old
// values.
void Button::stateChanged() {
  if (auto* a = lookup(attributedTitles_))
    titleLabel_->setAttributedText(*a);
  else
    titleLabel_->setText(currentTitle());
  titleLabel_->setTextColor(currentTitleColor());
  auto img = currentImage();
  // Template images take the title's colour, so icon and text dim together on highlight.
  if (img && img->isTemplate() && type_ == Type::System) img = img->tinted(currentTitleColor());
  imageView_->setImage(img);
  imageView_->setTintColor(type_ == Type::System ? std::optional<Color>(currentTitleColor()) : std::nullopt);
  titleLabel_->setHidden(titleLabel_->text().empty());
  imageView_->setHidden(!img);
  setNeedsLayout();
}

Size Button::contentSize() const {
  Size t = titleLabel_->text().empty() ? Size{} : titleLabel_->intrinsicContentSize();
  auto img = currentImage();
  Size i = img ? img->size() : Size{};
  return {t.width + i.width + titleEdgeInsets.left + titleEdgeInsets.right + imageEdgeInsets.left +
              imageEdgeInsets.right,
          std::max(t.height, i.height)};
}

Size Button::sizeThatFits(Size) const {
  Size c = contentSize();
  double w = c.width + contentEdgeInsets.left + contentEdgeInsets.right;
  double h = c.height + contentEdgeInsets.top + contentEdgeInsets.bottom;
  // A system button with nothing to show still answers a fixed size; with content its height is at
  // least 34, so a height of 21 becomes 34.
  if (type_ == Type::System && titleLabel_->text().empty() && !currentImage()) return {30, 34};
  return {std::ceil(w), std::ceil(std::max(h, type_ == Type::System ? 34.0 : h))};
}

Size Button::intrinsicContentSize() const {
  return sizeThatFits({kInf, kInf});
}

// Places image and title side by side as one group, aligned in the content area, then applies each
// part's insets.
void Button::layoutSubviews() {
  Rect content = bounds().inset(contentEdgeInsets);
  Size t = titleLabel_->text().empty() ? Size{} : titleLabel_->intrinsicContentSize();
  auto img = currentImage();
  Size i = img ? img->size() : Size{};
  bool fill = contentHorizontalAlignment == ContentHorizontalAlignment::Fill;
  if (img && t.width == 0 && fill) {
    imageView_->setFrame(content.inset(imageEdgeInsets));
  } else {
    double total = t.width + i.width;
    // The title gives way to the image: in 100 of width, an image of 30 leaves a title of 90 only
    // 70. The total is then worked out again, so alignment uses the shortened width.
    t.width = std::min(t.width, std::max(0.0, content.width() - i.width));
    total = t.width + i.width;
    double x = content.midX() - total / 2;
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Left) x = content.minX();
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Right) x = content.maxX() - total;
    double cy = content.midY();
    Rect imageRect(x, cy - i.height / 2, i.width, i.height);
    Rect titleRect(x + i.width, cy - t.height / 2, t.width, t.height);
    // Swaps the order inside the same group: the title starts at x and the image follows it.
    if (imageTrailing) {
      titleRect.origin.x = x;
      imageRect.origin.x = x + t.width;
    }
    // Insets move each part (left grows, right shrinks it), as the phone's buttons do.
    imageRect = {imageRect.x() + (imageEdgeInsets.left - imageEdgeInsets.right) / 2,
                 imageRect.y() + (imageEdgeInsets.top - imageEdgeInsets.bottom) / 2, imageRect.width(),
                 imageRect.height()};
    // Half the difference moves the part and its size stays: a left inset of 10 with a right inset
    // of 0 shifts the title by 5.
    titleRect = {titleRect.x() + (titleEdgeInsets.left - titleEdgeInsets.right) / 2,
                 titleRect.y() + (titleEdgeInsets.top - titleEdgeInsets.bottom) / 2, titleRect.width(),
                 titleRect.height()};
    // An image without a title gets the whole inset content area, and the image view's content
    // mode places it there.
    if (img && t.width == 0) imageRect = content.inset(imageEdgeInsets);
    imageView_->setFrame(imageRect);
    titleLabel_->setFrame(titleRect);
  }
}

void Button::draw(DrawContext& ctx) const {
  if (auto bg = currentBackgroundImage()) detail::drawImage(ctx.cr, *bg, bounds(), backgroundContentMode);
}

// ---- activity indicator ----

ActivityIndicatorView::ActivityIndicatorView(Style style) : style_(style) {
  setUserInteractionEnabled(false);
  setHidden(true);
  Size s = intrinsicContentSize();
  setFrame({0, 0, s.width, s.height});
}

void ActivityIndicatorView::setStyle(Style s) {
  style_ = s;
}

Size ActivityIndicatorView::intrinsicContentSize() const {
  return style_ == Style::Large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
  // The start time is taken only when the spinner was stopped, so repeated calls do not make it
  // jump back to the first spoke.
  if (!animating_) startTime_ = MainLoop::shared().now();
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped) setHidden(true);
}

void ActivityIndicatorView::draw(DrawContext& ctx) const {
  cairo_t* cr = ctx.cr;
  const int spokes = 8;
  double r = std::min(bounds().width(), bounds().height()) / 2;
  double cx = bounds().midX(), cy = bounds().midY();
  // One spoke leads, stepping 12 times a second in loop time.
  int lead = animating_ ? int(std::floor((MainLoop::shared().now() - startTime_) * 12)) % spokes : 0;
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, r * (style_ == Style::Large ? 0.2 : 0.22));
  for (int i = 0; i < spokes; ++i) {
    // Angles start at the top and run clockwise, as y grows downwards.
    double a = -M_PI / 2 + i * 2 * M_PI / spokes;
    // Counts how many steps ago a spoke led; adding `spokes` keeps the remainder from going
    // negative. With lead 2, spoke 7 has age (2 - 7 + 8) % 8 = 3 and is drawn at 0.7 of the
    // colour's alpha.
    int age = (lead - i + spokes) % spokes;
    detail::setColor(cr, color.withAlpha(color.a * (1.0 - age * 0.1)));
    cairo_move_to(cr, cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.9, cy + std::sin(a) * r * 0.9);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// ---- segmented control ----

SegmentedControl::SegmentedControl(std::vector<std::string> items) : items_(std::move(items)) {
  setBackgroundColor(Color::rgb(118, 118, 128, 0.12));
  setCornerRadius(8);
  Size s = intrinsicContentSize();
  setFrame({0, 0, s.width, s.height});
}

void SegmentedControl::insertSegment(const std::string& title, std::size_t index) {
  // An index past the end appends.
  items_.insert(items_.begin() + std::ptrdiff_t(std::min(index, items_.size())), title);
}

void SegmentedControl::removeAllSegments() {
  items_.clear();
  selected_ = -1;
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
  // An index out of range clears the selection; -1 stands for none.
  selected_ = (i >= 0 && std::size_t(i) < items_.size()) ? i : -1;
}

Size SegmentedControl::intrinsicContentSize() const {
  double w = 0;
  // All segments share the width of the widest title plus 24: titles of 40 and 60 give 84 each,
  // 168 in all.
  for (auto& t : items_) w = std::max(w, measureLineWidth(t, Font::system(13, FontWeight::Medium)) + 24);
  return {w * double(std::max<std::size_t>(1, items_.size())), 32};
}

void SegmentedControl::draw(DrawContext& ctx) const {
  if (items_.empty()) return;
  cairo_t* cr = ctx.cr;
  double w = bounds().width() / double(items_.size()), h = bounds().height();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    bool sel = int(i) == selected_;
    if (sel) {
      detail::roundedRectPath(cr, {i * w + 2, 2, w - 4, h - 4}, 7);
      detail::setColor(cr, Color::gray(0, 0.08));
      cairo_set_line_width(cr, 0.5);
      // Stroking with preserve keeps the path for the fill, which then covers the inner half of
      // the outline.
      cairo_stroke_preserve(cr);
      detail::setColor(cr, selectedSegmentTintColor);
      cairo_fill(cr);
    } else if (i > 0 && int(i) != selected_ + 1) {
      // Dividers beside the selected segment are left out: with segment 1 of four selected, only
      // the one between 2 and 3 remains. With no selection, selected_ + 1 is 0 and all inner
      // dividers are drawn.
      detail::setColor(cr, Color::rgb(142, 142, 147, 0.3));
      cairo_rectangle(cr, i * w - 0.5, h * 0.25, 1, h * 0.5);
      cairo_fill(cr);
    }
    TextLayout l(items_[i], Font::system(13, sel ? FontWeight::Semibold : FontWeight::Regular), w - 8, 1,
                 LineBreakMode::TruncateTail, TextAlignment::Center);
    Size s = l.usedSize();
    detail::drawTextLayout(cr, l, {i * w + 4, (h - s.height) / 2},
                           isEnabled() ? Color::label() : Color::gray(0.6));
  }
}

void SegmentedControl::touchesEnded(const std::vector<Touch>& t) {
  // Read before the base call, which clears the tracking flag.
  bool wasTracking = isTracking();
  Control::touchesEnded(t);
  if (!wasTracking || t.empty() || items_.empty() || !isEnabled()) return;
  Point p = t.front().locationIn(this);
  // Stricter than the base class: a release within the slop but outside the bounds selects
  // nothing.
  if (!bounds().contains(p)) return;
  // At width 300 with three segments, x = 250 gives 250 / 100, so index 2. The clamp keeps the
  // index within the items.
  int i = std::clamp(int(p.x / (bounds().width() / double(items_.size()))), 0, int(items_.size()) - 1);
  // Tapping the selected segment again sends no ValueChanged.
  if (i != selected_) {
    selected_ = i;
    sendActions(ControlEvent::ValueChanged);
  }
}

// ---- stack view ----

StackView::StackView(std::vector<ViewPtr> arranged) {
  for (auto& v : arranged) addArrangedSubview(v);
}

void StackView::addArrangedSubview(const ViewPtr& v) {
  if (!v) return;
  arranged_.push_back(v);
  addSubview(v);
}

// Takes the view out of the arrangement only; it stays a subview and keeps its last frame.
void StackView::removeArrangedSubview(const ViewPtr& v) {
  arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), v), arranged_.end());
  setNeedsLayout();
}

Size StackView::intrinsicContentSize() const {
  double main = 0, cross = 0;
  int n = 0;
  for (auto& v : arranged_) {
    // Hidden views take neither length nor a gap, here and in layoutSubviews().
    if (v->isHidden()) continue;
    Size s = v->intrinsicContentSize();
    if (s.width < 0) s = v->bounds().size;
    main += axis == Axis::Horizontal ? s.width : s.height;
    cross = std::max(cross, axis == Axis::Horizontal ? s.height : s.width);
    ++n;
  }
  // Gaps lie between views only: three views with spacing 8 add 16, while one view or none adds
  // nothing.
  main += spacing * std::max(0, n - 1);
  return axis == Axis::Horizontal ? Size{main, cross} : Size{cross, main};
}

// Works out each shown view's length along the axis and the gap for the chosen distribution, then
// walks along the axis placing each view across it by the alignment.
void StackView::layoutSubviews() {
  std::vector<ViewPtr> shown;
  for (auto& v : arranged_)
    if (!v->isHidden()) shown.push_back(v);
  if (shown.empty()) return;
  bool horiz = axis == Axis::Horizontal;
  double mainLen = horiz ? bounds().width() : bounds().height();
  double crossLen = horiz ? bounds().height() : bounds().width();
  std::vector<double> sizes;
  double total = 0;
  for (auto& v : shown) {
    Size s = v->intrinsicContentSize();
    if (s.width < 0) s = v->bounds().size;
    sizes.push_back(horiz ? s.width : s.height);
    total += sizes.back();
  }
  double gap = spacing;
  std::size_t n = shown.size();
  if (distribution == Distribution::FillEqually) {
    // For example, 320 with spacing 10 and three views gives (320 - 20) / 3 = 100 each; natural
    // lengths play no part.
    double each = (mainLen - spacing * double(n - 1)) / double(n);
    std::fill(sizes.begin(), sizes.end(), std::max(0.0, each));
  } else if (distribution == Distribution::EqualSpacing) {
    // Spare length goes into the gaps: 300 with three views totalling 180 gives gaps of 60. The
    // gap does not drop below `spacing`, so views that are too long run past the end.
    gap = n > 1 ? std::max(spacing, (mainLen - total) / double(n - 1)) : 0;
  } else if (n > 0) {
    // Fill: the last view takes what is left.
    double rest = mainLen - total - spacing * double(n - 1);
    // Three views of 80 with spacing 10 in 300 leave 40, so the last becomes 120. When space is
    // short the remainder is negative and the last view shrinks, down to zero at most.
    sizes.back() = std::max(0.0, sizes.back() + rest);
  }
  double pos = 0;
  for (std::size_t i = 0; i < n; ++i) {
    Size natural = shown[i]->intrinsicContentSize();
    if (natural.width < 0) natural = shown[i]->bounds().size;
    double c = horiz ? natural.height : natural.width;
    double cpos = 0;
    switch (alignment) {
      case Alignment::Fill:
        // Fill replaces the natural cross size; the other alignments keep it and only move the
        // view.
        c = crossLen;
        break;
      case Alignment::Leading:
        break;
      case Alignment::Center:
        cpos = (crossLen - c) / 2;
        break;
      case Alignment::Trailing:
        cpos = crossLen - c;
        break;
    }
    shown[i]->setFrame(horiz ? Rect(pos, cpos, sizes[i], c) : Rect(cpos, pos, c, sizes[i]));
    pos += sizes[i] + gap;
  }
}

}  // namespace platform::ui
