// A read-only, scrolling text area for long texts (log files, agreements), in one font and
// colour. Only what is on screen, and a screen's worth around it, is laid out, so opening and
// scrolling a text of megabytes costs about as much as a short one.
//
// The text is cut into paragraphs at line breaks (and a very long line into pieces of a few
// kilobytes at a space, which then start on a line of their own). A paragraph not yet laid out
// counts with a height estimated from its length; the content height settles as the text is
// scrolled through. The text on screen never jumps while it does: laying out a paragraph above
// the top line moves the offset by the difference. The end is exact: scrollToEnd lays out the
// last screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"

namespace platform::ui {

class TextView : public ScrollView {
 public:
  TextView();
  ~TextView() override;

  const std::string& text() const { return text_; }
  // Shows the text from its top.
  void setText(std::string text);
  Font font() const { return font_; }
  void setFont(Font f);
  Color textColor() const { return color_; }
  void setTextColor(Color c) { color_ = c; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  // Space between the view's edges and the text.
  EdgeInsets textContainerInset() const { return inset_; }
  void setTextContainerInset(EdgeInsets e);

  // Brings the last character into view (the last screen is laid out first, so the position
  // is exact), or the first one.
  void scrollToEnd(bool animated = false);
  void scrollToTop(bool animated = false);

  // Paragraphs in the text, and how many are laid out now (tests and benchmarks).
  std::size_t paragraphCount() const { return blocks_.size(); }
  std::size_t laidOutParagraphCount() const;
  // The text of the paragraphs that intersect the visible area, joined by line breaks.
  std::string visibleText() const;
  // Where a paragraph sits in content coordinates (its estimate until laid out).
  Rect paragraphRect(std::size_t index) const;

  void layoutSubviews() override;
  void draw(DrawContext& ctx) const override;

 protected:
  void scrolled() override;

 private:
  struct Block {
    std::size_t start = 0, end = 0;      // bytes of text_
    std::uint32_t narrow = 0, wide = 0;  // code points, for the estimate
    double height = 0;                   // estimated until measured
    bool measured = false;
    std::unique_ptr<TextLayout> layout;  // while on or near the screen
  };
  void rebuildBlocks();
  void resetGeometry();
  double estimateHeight(const Block& b) const;
  void recomputeTops();
  // Lays out the blocks between content heights y0 and y1; answers whether any height changed.
  bool measure(std::size_t index);
  void layOutAround(double offsetY);
  void releaseLayoutsOutside(double y0, double y1);
  std::size_t blockAt(double y) const;
  double textWidth() const;
  void updateContentSize();

  std::string text_;
  Font font_ = Font::system(17);
  Color color_ = Color::label();
  TextAlignment alignment_ = TextAlignment::Left;
  EdgeInsets inset_{8, 5, 8, 5};
  std::vector<Block> blocks_;
  std::vector<double> tops_;       // blocks_.size() + 1 prefix sums of the heights
  std::vector<std::size_t> live_;  // blocks holding a layout
  double layoutWidth_ = -1;
  double lineHeight_ = 0, narrowWidth_ = 0, wideWidth_ = 0;
  bool adjusting_ = false;
};
using TextViewPtr = std::shared_ptr<TextView>;

}  // namespace platform::ui
