/*
 * Shows long text by laying out just the paragraphs near the visible area. Setting a text cuts it
 * into blocks and counts their characters; a layout pass turns the counts into estimated heights,
 * then measures the blocks around the viewport. The prefix sums in tops_ find the block at a
 * height and place blocks for drawing, so they must be recomputed after heights change. A
 * layoutWidth_ of -1 marks the geometry as stale until the next layout pass.
 */
#include "platform/ui/text_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/cairo_support.h"

namespace platform::ui {

namespace {

// Longer lines are cut: Pango's cost grows faster than the length of one paragraph, and a
// piece this size still lays out in well under a millisecond.
constexpr std::size_t kMaxBlockBytes = 4096;
// Word wrapping leaves the ends of lines short; estimates allow for it.
constexpr double kWrapSlack = 1.08;

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

// Setting the default font again computes the line height and average character widths, without
// which the estimates would be zero.
TextView::TextView() {
  setBackgroundColor(Color::white());
  setFont(font_);
}

TextView::~TextView() = default;

void TextView::setText(std::string text) {
  text_ = std::move(text);
  rebuildBlocks();
  resetGeometry();
  setContentOffset(minimumOffset());
  setNeedsLayout();
}

void TextView::setFont(Font f) {
  font_ = f;
  lineHeight_ = lineHeight(f);
  static const std::string narrowSample = "The quick brown fox jumps over the lazy dog, 0123456789.";
  static const std::string wideSample = "\xE6\xB1\x89\xE5\xAD\x97\xE6\xB5\x8B\xE8\xAF\x95";  // 汉字测试
  // The first sample is ASCII, so bytes equal characters; the wide one has four characters in
  // twelve bytes.
  narrowWidth_ = measureLineWidth(narrowSample, f) / double(narrowSample.size());
  wideWidth_ = measureLineWidth(wideSample, f) / 4;
  resetGeometry();
  setNeedsLayout();
}

void TextView::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  resetGeometry();
  setNeedsLayout();
}

void TextView::setTextContainerInset(EdgeInsets e) {
  inset_ = e;
  resetGeometry();
  setNeedsLayout();
}

// Splits at line feeds and drops a carriage return before one. Empty lines keep a block of their
// own, and a text ending in a line break ends with an empty block: "a\n" gives "a" and "". An
// empty text has no blocks.
void TextView::rebuildBlocks() {
  blocks_.clear();
  live_.clear();
  const std::size_t n = text_.size();
  if (n == 0) return;
  auto add = [&](std::size_t s, std::size_t e) {
    Block b;
    b.start = s;
    b.end = e;
    for (std::size_t i = s; i < e; ++i) {
      auto c = static_cast<unsigned char>(text_[i]);
      if (isContinuation(c)) continue;
      // Lead bytes from E3 on start CJK, kana, hangul and emoji: about an em wide each.
      if (c >= 0xE3)
        ++b.wide;
      else
        ++b.narrow;
    }
    blocks_.push_back(std::move(b));
  };
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text_.find('\n', pos);
    if (nl == std::string::npos) nl = n;
    std::size_t lineEnd = nl;
    if (lineEnd > pos && text_[lineEnd - 1] == '\r') --lineEnd;
    std::size_t s = pos;
    // A 10000-byte ASCII line without spaces becomes pieces of 4096, 4096 and 1808 bytes. A space
    // is used if it lies in the second half of the piece, and stays at its end.
    while (lineEnd - s > kMaxBlockBytes) {
      // With no such space, the cut backs up to the first byte of a character so that none is
      // split; stopping at s + 1 guarantees progress on malformed UTF-8.
      std::size_t cut = s + kMaxBlockBytes;
      std::size_t space = text_.rfind(' ', cut - 1);
      if (space != std::string::npos && space >= s + kMaxBlockBytes / 2) {
        cut = space + 1;
      } else {
        while (cut > s + 1 && isContinuation(static_cast<unsigned char>(text_[cut]))) --cut;
      }
      add(s, cut);
      s = cut;
    }
    add(s, lineEnd);
    if (nl == n) break;
    pos = nl + 1;
  }
}

double TextView::textWidth() const {
  return std::max(0.0, bounds().width() - inset_.left - inset_.right);
}

// For 100 narrow characters of 8 points the estimate is 800 * 1.08 = 864 points, which at a width
// of 300 makes 3 lines. An empty block still takes one line.
double TextView::estimateHeight(const Block& b) const {
  double w = layoutWidth_;
  if (w <= 0) return lineHeight_;
  double est = (b.narrow * narrowWidth_ + b.wide * wideWidth_) * kWrapSlack;
  double lines = std::max(1.0, std::ceil(est / w));
  return lines * lineHeight_;
}

// textWidth() is never negative, so the -1 makes the next layoutSubviews see a new width and
// estimate again. Until then each block counts as one line.
void TextView::resetGeometry() {
  layoutWidth_ = -1;
  for (auto& b : blocks_) {
    b.layout.reset();
    b.measured = false;
    b.height = lineHeight_;
  }
  live_.clear();
  recomputeTops();
}

// Heights of 20, 40 and 20 give tops of 0, 20, 60 and 80. The extra last entry is the total height
// and the bottom of the last block.
void TextView::recomputeTops() {
  tops_.assign(blocks_.size() + 1, 0);
  for (std::size_t i = 0; i < blocks_.size(); ++i) tops_[i + 1] = tops_[i] + blocks_[i].height;
}

// For tops 0, 20, 60, 80 a y of 30 gives block 1 and a y of 500 the last block, 2. The 0 for an
// empty text is no valid index, so callers check for that first.
std::size_t TextView::blockAt(double y) const {
  if (blocks_.empty()) return 0;
  // The last block whose top is at or above y.
  auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, y);
  std::size_t i = it == tops_.begin() ? 0 : std::size_t(it - tops_.begin()) - 1;
  return std::min(i, blocks_.size() - 1);
}

// Gives one block its layout and exact height. After a true answer tops_ is out of date until
// recomputeTops runs.
bool TextView::measure(std::size_t index) {
  Block& b = blocks_[index];
  if (b.layout) return false;
  b.layout = std::make_unique<TextLayout>(AttributedString(text_.substr(b.start, b.end - b.start)), font_,
                                          color_, layoutWidth_, 0, LineBreakMode::WordWrap, alignment_);
  live_.push_back(index);
  double h = b.layout->usedSize().height;
  bool changed = !b.measured || std::abs(h - b.height) > 1e-9;
  b.height = h;
  b.measured = true;
  return changed;
}

void TextView::updateContentSize() {
  setContentSize({bounds().width(), inset_.top + (tops_.empty() ? 0 : tops_.back()) + inset_.bottom});
}

void TextView::releaseLayoutsOutside(double y0, double y1) {
  std::vector<std::size_t> keep;
  for (std::size_t i : live_) {
    if (tops_[i + 1] >= y0 && tops_[i] <= y1)
      keep.push_back(i);
    else
      blocks_[i].layout.reset();  // the measured height stays
  }
  live_ = std::move(keep);
}

void TextView::layOutAround(double offsetY) {
  if (blocks_.empty() || layoutWidth_ <= 0) return;
  const double h = std::max(bounds().height(), lineHeight_);
  double y0 = 0, y1 = 0;
  // Each pass lays out what the previous one's heights brought into range; estimates that were
  // too high bring in more blocks, so a few passes settle it.
  for (int pass = 0; pass < 8; ++pass) {
    double viewTop = offsetY - inset_.top;
    y0 = viewTop - h / 2;
    // For a view 600 high whose top is at 1000, this covers 700 to 1900: half a screen extra on
    // both sides.
    y1 = viewTop + h * 1.5;
    // The anchor is picked before measuring: if the blocks above it grow by 40, its top and the
    // offset both move by 40. The min() below keeps the offset within an anchor that shrank.
    std::size_t anchor = blockAt(std::max(0.0, viewTop));
    double within = viewTop - tops_[anchor];
    bool changed = false;
    for (std::size_t i = blockAt(std::max(0.0, y0)); i < blocks_.size() && tops_[i] < y1; ++i)
      changed = measure(i) || changed;
    if (!changed) break;
    recomputeTops();
    // The line at the top of the view stays where it is on screen.
    if (viewTop > 0) offsetY = tops_[anchor] + std::min(within, blocks_[anchor].height) + inset_.top;
  }
  // Layouts are kept a screen beyond the measured range, so scrolling back a little doesn't repeat
  // the work.
  releaseLayoutsOutside(y0 - h, y1 + h);
  updateContentSize();
  offsetY = std::clamp(offsetY, minimumOffset().y, maximumOffset().y);
  if (offsetY != contentOffset().y) {
    // While this is set, scrolled() doesn't request another pass for a move made by this one.
    adjusting_ = true;
    Rect b = bounds();
    b.origin.y = offsetY;
    setBounds(b);
    adjusting_ = false;
  }
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  double w = textWidth();
  double offsetY = contentOffset().y;
  if (w != layoutWidth_) {
    // A new width (a rotation) changes every height: the paragraph at the top stays on top.
    double viewTop = offsetY - inset_.top;
    // Found before resetGeometry, which overwrites the tops_ that the old offset refers to.
    std::size_t anchor = blocks_.empty() || viewTop <= 0 ? 0 : blockAt(viewTop);
    bool anchored = !blocks_.empty() && viewTop > 0;
    resetGeometry();
    layoutWidth_ = w;
    for (auto& b : blocks_) b.height = estimateHeight(b);
    recomputeTops();
    if (anchored) offsetY = tops_[anchor] + inset_.top;
  }
  layOutAround(offsetY);
  // layOutAround returns early for an empty text or no width, and the content size must be set
  // then too.
  updateContentSize();
}

void TextView::scrolled() {
  if (!adjusting_) setNeedsLayout();
}

void TextView::scrollToEnd(bool animated) {
  if (textWidth() != layoutWidth_) {
    setNeedsLayout();
    layoutIfNeeded();
  }
  if (!blocks_.empty() && layoutWidth_ > 0) {
    // Exact heights for the last screen and a half, so the end lands where it belongs.
    double need = std::max(bounds().height(), lineHeight_) * 1.5, got = 0;
    for (std::size_t i = blocks_.size(); i-- > 0 && got < need;) {
      measure(i);
      got += blocks_[i].height;
    }
    recomputeTops();
    updateContentSize();
  }
  setContentOffset({contentOffset().x, maximumOffset().y}, animated);
}

void TextView::scrollToTop(bool animated) {
  setContentOffset(minimumOffset(), animated);
}

std::size_t TextView::laidOutParagraphCount() const {
  return live_.size();
}

Rect TextView::paragraphRect(std::size_t index) const {
  if (index >= blocks_.size()) return {};
  return {inset_.left, inset_.top + tops_[index], textWidth(), blocks_[index].height};
}

std::string TextView::visibleText() const {
  std::string out;
  if (blocks_.empty()) return out;
  double top = bounds().minY() - inset_.top, bottom = top + bounds().height();
  for (std::size_t i = blockAt(std::max(0.0, top)); i < blocks_.size() && tops_[i] < bottom; ++i) {
    if (tops_[i + 1] <= top) continue;
    if (!out.empty()) out += '\n';
    out.append(text_, blocks_[i].start, blocks_[i].end - blocks_[i].start);
  }
  return out;
}

// Blocks without a layout are skipped, so layoutSubviews must have run for the current offset.
void TextView::draw(DrawContext& ctx) const {
  if (blocks_.empty()) return;
  double top = bounds().minY() - inset_.top, bottom = top + bounds().height();
  for (std::size_t i = blockAt(std::max(0.0, top)); i < blocks_.size() && tops_[i] < bottom; ++i) {
    const Block& b = blocks_[i];
    if (b.layout && tops_[i + 1] > top)
      detail::drawTextLayout(ctx.cr, *b.layout, {inset_.left, inset_.top + tops_[i]}, color_);
  }
}

}  // namespace platform::ui
