// Fonts, attributed text and text layout (Pango underneath). Families are pinned so renders and
// measurements are the same on every machine: DejaVu Sans for Latin and Cyrillic, WenQuanYi
// Micro Hei for CJK, Noto Color Emoji for emoji and flags (Pango falls back along the list per
// character; emoji are drawn in their own colours, whatever the text colour).
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"

namespace platform::ui {

enum class FontWeight { Light, Regular, Medium, Semibold, Bold };

struct Font {
  double size = 17;  // points
  FontWeight weight = FontWeight::Regular;
  bool monospace = false;

  static Font system(double size, FontWeight w = FontWeight::Regular) { return {size, w, false}; }
  static Font bold(double size) { return {size, FontWeight::Bold, false}; }
  static Font mono(double size) { return {size, FontWeight::Regular, true}; }
  bool operator==(const Font&) const = default;
};

enum class TextAlignment { Left, Center, Right, Natural, Justified };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// An inline picture in the text; `bounds` as the phone has it: y is measured up from the
// baseline (y −5 sits the picture 5 points below it).
struct TextAttachment {
  std::shared_ptr<Image> image;
  Rect bounds;
  std::optional<Color> tint;  // template images are drawn in it
};

struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> color;
  bool underline = false;
  std::optional<Color> backgroundColor;
};

// Text with attributes on byte ranges of its UTF-8 text. Attachments occupy one object
// replacement character (U+FFFC) each.
class AttributedString {
 public:
  struct Run {
    std::size_t start = 0, end = 0;  // bytes
    TextAttributes attributes;
  };
  struct AttachmentRun {
    std::size_t offset = 0;  // byte offset of its U+FFFC
    TextAttachment attachment;
  };

  AttributedString() = default;
  explicit AttributedString(std::string text, TextAttributes base = {});

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  void append(const std::string& text, TextAttributes a = {});
  void appendAttachment(const TextAttachment& a);
  // Applies attributes to [start, end) bytes (on top of what is there).
  void addAttributes(std::size_t start, std::size_t end, const TextAttributes& a);
  // The first occurrence of `needle`, as a byte range; npos start when absent.
  std::pair<std::size_t, std::size_t> rangeOf(const std::string& needle) const;
  const std::vector<Run>& runs() const { return runs_; }
  const std::vector<AttachmentRun>& attachments() const { return attachments_; }
  std::vector<AttachmentRun>& mutableAttachments() { return attachments_; }
  bool operator==(const AttributedString& o) const;

 private:
  std::string text_;
  std::vector<Run> runs_;
  std::vector<AttachmentRun> attachments_;
};

// One laid-out block of text. Coordinates are points from the block's top-left corner.
class TextLayout {
 public:
  static constexpr double kUnlimited = std::numeric_limits<double>::infinity();

  TextLayout(const AttributedString& text, const Font& font, Color color, double width = kUnlimited,
             int numberOfLines = 0, LineBreakMode mode = LineBreakMode::WordWrap,
             TextAlignment alignment = TextAlignment::Left);
  TextLayout(const std::string& text, const Font& font, double width = kUnlimited, int numberOfLines = 0,
             LineBreakMode mode = LineBreakMode::WordWrap, TextAlignment alignment = TextAlignment::Left);
  ~TextLayout();
  TextLayout(TextLayout&&) noexcept;
  TextLayout& operator=(TextLayout&&) noexcept;

  // The size the text uses (its widest line, the height of its lines).
  Size usedSize() const;
  int lineCount() const;
  // The character (code point) under a point, or the nearest one on that line; -1 for empty text.
  int characterIndexAt(Point p) const;
  int byteIndexAt(Point p) const;
  // Where each attachment is drawn, in text order.
  std::vector<Rect> attachmentRects() const;
  // The rectangle of one character (code point index).
  Rect characterRect(int index) const;
  // Baseline of the first line, from the top.
  double firstBaseline() const;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// Width of `text` on one line.
double measureLineWidth(const std::string& text, const Font& font);
// Height of `text` wrapped at `width`.
double measureWrappedHeight(const std::string& text, const Font& font, double width);
// Line height of a font (ascent + descent as Pango reports it).
double lineHeight(const Font& font);
// Code points ↔ bytes of a UTF-8 text.
int byteToCharacterIndex(const std::string& text, std::size_t byteIndex);
std::size_t characterToByteIndex(const std::string& text, int charIndex);

}  // namespace platform::ui
