/*
 * Turns text, fonts and attribute runs into Pango layouts, then measures, hit-tests and paints
 * them. An AttributedString gathers text, runs and attachments by byte offset; the TextLayout
 * constructor repairs the UTF-8, converts the runs to Pango attributes, reserves room for
 * attachments and sets wrapping. Measuring and drawing read that finished layout, whose units are
 * 1/1024 point, hence the PANGO_SCALE factors. Pango may hold more lines than the limit allows, so
 * usedSize, lineCount and drawTextLayout apply the limit themselves. Attachment images are painted
 * after the text, into the gaps left for them.
 */
#include "platform/ui/text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ui/cairo_support.h"

namespace platform::ui {

namespace {

const char* kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC

// One Pango context per thread (the toolkit uses the main thread; tools may render elsewhere).
// Hinting off and unrounded glyph positions: measurements do not depend on the scale a render
// uses, so a layout measured once draws the same at 1×, 2× and 3×.
PangoContext* context() {
  // Built on a thread's first call and released when that thread ends. Callers borrow the pointer
  // and must not unref it; a PangoLayout takes its own reference to the context.
  thread_local struct Holder {
    PangoContext* ctx = nullptr;
    Holder() {
      PangoFontMap* map = pango_cairo_font_map_new();
      ctx = pango_font_map_create_context(map);
      // The context holds its own reference to the font map, so this one can be dropped at once.
      g_object_unref(map);
      cairo_font_options_t* opts = cairo_font_options_create();
      cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
      pango_cairo_context_set_font_options(ctx, opts);
      cairo_font_options_destroy(opts);
      pango_context_set_round_glyph_positions(ctx, FALSE);
    }
    ~Holder() {
      if (ctx) g_object_unref(ctx);
    }
  } holder;
  return holder.ctx;
}

// The caller owns the result and must free it. Pango copies the description both when it is set on
// a layout and when it is put in a font attribute, so callers free it right after use.
PangoFontDescription* describe(const Font& f) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(
      d, f.monospace ? "DejaVu Sans Mono,WenQuanYi Micro Hei Mono" : "DejaVu Sans,WenQuanYi Micro Hei");
  PangoWeight w = PANGO_WEIGHT_NORMAL;
  switch (f.weight) {
    case FontWeight::Light:
      w = PANGO_WEIGHT_LIGHT;
      break;
    case FontWeight::Regular:
      w = PANGO_WEIGHT_NORMAL;
      break;
    case FontWeight::Medium:
      w = PANGO_WEIGHT_MEDIUM;
      break;
    case FontWeight::Semibold:
      w = PANGO_WEIGHT_SEMIBOLD;
      break;
    case FontWeight::Bold:
      w = PANGO_WEIGHT_BOLD;
      break;
  }
  pango_font_description_set_weight(d, w);
  // NaN, infinite, zero and negative sizes fall back to 17, and large ones are capped: 5000
  // becomes 2000.
  double size = std::isfinite(f.size) && f.size > 0 ? std::min(f.size, 2000.0) : 17;
  // An absolute size ignores the font map's resolution, so one point is one cairo user unit: 17 is
  // passed as 17 × 1024 = 17408.
  pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
  return d;
}

guint16 c16(double v) {
  return guint16(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
}

// The colour emoji font, pinned by name for emoji and only for them. It is not in the families of
// describe(): Pango then takes digits, "#", "*", "©" and spaces next to them from it as well
// (they have emoji forms), which turns prices and phone numbers into emoji digits.
constexpr const char* kEmojiFamily = "Noto Color Emoji";

// Characters drawn as emoji by default (Emoji_Presentation) below the big emoji blocks.
bool isPresentationSymbol(char32_t c) {
  static const std::pair<char32_t, char32_t> ranges[] = {
      {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
      {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
      {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
      {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
      {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
      {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
      {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
  };
  for (auto& [lo, hi] : ranges)
    if (c >= lo && c <= hi) return true;
  return false;
}

// Byte ranges of emoji sequences in valid UTF-8: pictographs, flags (regional-indicator pairs,
// tag sequences), anything followed by the emoji variation selector or the keycap mark, with
// their skin tones and zero-width-joined parts.
std::vector<std::pair<std::size_t, std::size_t>> emojiRanges(const std::string& s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Every emoji, and every mark that makes one, is encoded with a lead byte from E2 on.
  if (std::none_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xE2; }))
    return out;
  struct Cp {
    char32_t c;
    std::size_t start, end;
  };
  // Each lead byte gives the length and the top bits, and each continuation byte adds six more. E2
  // 82 AC has length 3: 0x02, then 0x82, then 0x20AC. The byte offsets are kept beside the code
  // point because Pango attributes are placed by byte.
  std::vector<Cp> cps;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + std::size_t(len) > s.size()) break;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
    cps.push_back({c, i, i + std::size_t(len)});
    i += std::size_t(len);
  }
  // Reading past the end yields 0, which matches none of the tests below, so the last character
  // needs no special case.
  auto at = [&](std::size_t i) -> char32_t { return i < cps.size() ? cps[i].c : 0; };
  auto isModifier = [](char32_t c) {
    return c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
  };
  for (std::size_t i = 0; i < cps.size();) {
    char32_t c = cps[i].c, next = at(i + 1);
    // A following U+FE0E asks for the text form and overrules everything else. A following U+FE0F
    // or U+20E3 makes an emoji even of a plain digit: "1", U+FE0F, U+20E3 becomes one range of 1 +
    // 3 + 3 = 7 bytes, while a bare "1" stays in the text font.
    bool emoji = next != 0xFE0E && ((c >= 0x1F000 && c <= 0x1FAFF) || isPresentationSymbol(c) ||
                                    next == 0xFE0F || next == 0x20E3);
    if (!emoji) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < cps.size()) {
      if (isModifier(cps[j].c)) {
        ++j;
      } else if (cps[j].c == 0x200D && j + 1 < cps.size()) {
        // The joiner takes the next code point with it, whatever that is. A joiner at the very end
        // of the text joins nothing and ends the sequence.
        j += 2;
      } else if (c >= 0x1F1E6 && c <= 0x1F1FF && j == i + 1 && cps[j].c >= 0x1F1E6 && cps[j].c <= 0x1F1FF) {
        ++j;  // the second letter of a flag
      } else {
        break;
      }
    }
    // Neighbouring emoji share one range: two 4-byte emoji at the start give {0, 4}, which is then
    // extended to {0, 8}.
    if (!out.empty() && out.back().second == cps[i].start)
      out.back().second = cps[j - 1].end;
    else
      out.push_back({cps[i].start, cps[j - 1].end});
    i = j;
  }
  return out;
}

// Pango refuses invalid UTF-8; show what is valid instead of nothing.
std::string validUtf8(const std::string& s) {
  // Each byte that cannot be decoded is replaced by U+FFFD, which takes three bytes, so a repaired
  // text is longer than its source. The TextLayout constructor relies on this when it compares
  // sizes.
  if (g_utf8_validate(s.data(), gssize(s.size()), nullptr)) return s;
  gchar* fixed = g_utf8_make_valid(s.data(), gssize(s.size()));
  std::string out = fixed ? fixed : "";
  g_free(fixed);
  return out;
}

}  // namespace

// Owns the Pango layout together with what Pango does not keep: the repaired text that byte
// offsets refer to, the line limit and the attachments.
struct TextLayout::Impl {
  PangoLayout* layout = nullptr;
  std::string text;
  int lineLimit = 0;
  std::vector<AttributedString::AttachmentRun> attachments;
  ~Impl() {
    if (layout) g_object_unref(layout);
  }

  // Gives the bottom edge of the last line within the limit. With five lines of 20 points and a
  // limit of 2, the loop sees bottoms 20 and 40 and returns 40. A limit of 0 or less walks to the
  // last line. A layout has at least one line, so the first pass needs no check.
  double limitHeight() const {
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int line = 0;
    double bottom = 0;
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      bottom = double(logical.y + logical.height) / PANGO_SCALE;
      ++line;
    } while ((lineLimit <= 0 || line < lineLimit) && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return bottom;
  }
};

TextLayout::TextLayout(const std::string& text, const Font& font, double width, int lines, LineBreakMode mode,
                       TextAlignment alignment)
    : TextLayout(AttributedString(text), font, Color::black(), width, lines, mode, alignment) {}

// Colour does not affect layout, so the parameter has no name: text whose run sets no colour is
// painted in the colour given to drawTextLayout.
TextLayout::TextLayout(const AttributedString& as, const Font& font, Color, double width, int lines,
                       LineBreakMode mode, TextAlignment alignment)
    : impl_(std::make_unique<Impl>()) {
  impl_->text = validUtf8(as.text());
  impl_->lineLimit = lines;
  impl_->attachments = as.attachments();
  PangoLayout* l = pango_layout_new(context());
  impl_->layout = l;
  PangoFontDescription* base = describe(font);
  pango_layout_set_font_description(l, base);
  pango_font_description_free(base);
  pango_layout_set_text(l, impl_->text.data(), int(impl_->text.size()));

  PangoAttrList* attrs = pango_attr_list_new();
  const std::size_t n = impl_->text.size();
  // Runs and attachments are placed by byte offsets into the original text. If the repair changed
  // the length, those offsets no longer fit, so the text is laid out in the base font without
  // them.
  if (impl_->text.size() == as.text().size()) {
    for (auto& r : as.runs()) {
      std::size_t s = std::min(r.start, n), e = std::min(r.end, n);
      if (s >= e) continue;
      // The indexes must be set before the insert, since the list orders attributes by start. The
      // list then owns the attribute, so nothing here frees it.
      auto put = [&](PangoAttribute* a) {
        a->start_index = guint(s);
        a->end_index = guint(e);
        pango_attr_list_insert(attrs, a);
      };
      if (r.attributes.font) {
        PangoFontDescription* d = describe(*r.attributes.font);
        put(pango_attr_font_desc_new(d));
        pango_font_description_free(d);
      }
      if (r.attributes.color) {
        const Color& c = *r.attributes.color;
        put(pango_attr_foreground_new(c16(c.r), c16(c.g), c16(c.b)));
        // Pango reads an alpha of 0 as "not set" and would paint the text opaque. A fully clear
        // colour is therefore passed as 1 of 65535, which is invisible in practice; the background
        // below does the same.
        put(pango_attr_foreground_alpha_new(std::max<guint16>(1, c16(c.a))));
      }
      if (r.attributes.underline) put(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
      if (r.attributes.backgroundColor) {
        const Color& c = *r.attributes.backgroundColor;
        put(pango_attr_background_new(c16(c.r), c16(c.g), c16(c.b)));
        put(pango_attr_background_alpha_new(std::max<guint16>(1, c16(c.a))));
      }
    }
    for (auto& a : as.attachments()) {
      // The shape is applied only where the placeholder character really stands; an offset that
      // points elsewhere would replace ordinary text with a gap.
      if (a.offset + 3 > n || impl_->text.compare(a.offset, 3, kObjectReplacement) != 0) continue;
      const Rect& b = a.attachment.bounds;
      // Attachment bounds measure y upwards from the baseline, Pango downwards. With y −5 and
      // height 20 the top is −(−5 + 20) = −15, so the box runs from 15 points above the baseline
      // to 5 below it.
      PangoRectangle r{int(std::lround(b.x() * PANGO_SCALE)),
                       int(std::lround(-(b.y() + b.height()) * PANGO_SCALE)),
                       int(std::lround(b.width() * PANGO_SCALE)), int(std::lround(b.height() * PANGO_SCALE))};
      PangoAttribute* shape = pango_attr_shape_new(&r, &r);
      shape->start_index = guint(a.offset);
      shape->end_index = guint(a.offset + 3);
      pango_attr_list_insert(attrs, shape);
    }
  }
  // After the runs' fonts, so the emoji family wins where both apply.
  for (auto [start, end] : emojiRanges(impl_->text)) {
    PangoAttribute* family = pango_attr_family_new(kEmojiFamily);
    family->start_index = guint(start);
    family->end_index = guint(end);
    pango_attr_list_insert(attrs, family);
  }
  pango_layout_set_attributes(l, attrs);
  pango_attr_list_unref(attrs);

  // Without a finite, positive width the layout neither wraps nor ellipsizes, and lines end only
  // at paragraph breaks.
  if (std::isfinite(width) && width > 0) {
    pango_layout_set_width(l, int(width * PANGO_SCALE));
    bool single = lines == 1;
    switch (mode) {
      case LineBreakMode::WordWrap:
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        break;
      case LineBreakMode::CharWrap:
        pango_layout_set_wrap(l, PANGO_WRAP_CHAR);
        break;
      default:
        pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        break;
    }
    PangoEllipsizeMode e = PANGO_ELLIPSIZE_NONE;
    if (mode == LineBreakMode::TruncateTail) e = PANGO_ELLIPSIZE_END;
    if (mode == LineBreakMode::TruncateHead) e = PANGO_ELLIPSIZE_START;
    if (mode == LineBreakMode::TruncateMiddle) e = PANGO_ELLIPSIZE_MIDDLE;
    if (e != PANGO_ELLIPSIZE_NONE) {
      pango_layout_set_ellipsize(l, e);
      // A negative height counts lines, and Pango applies it to each paragraph separately. Text
      // with several paragraphs can therefore still exceed the limit, which the measuring and
      // drawing code cuts. With no limit, a very large count lets the text wrap freely.
      pango_layout_set_height(l, lines > 0 ? -lines : -1000000);
    } else if (single && mode == LineBreakMode::Clip) {
      // A single clipped line must not wrap, or its tail would move to a second line at a word
      // break. It is laid out at full length instead, and whoever draws it clips it.
      pango_layout_set_width(l, -1);
    }
  }
  switch (alignment) {
    case TextAlignment::Center:
      pango_layout_set_alignment(l, PANGO_ALIGN_CENTER);
      break;
    case TextAlignment::Right:
      pango_layout_set_alignment(l, PANGO_ALIGN_RIGHT);
      break;
    case TextAlignment::Justified:
      pango_layout_set_justify(l, TRUE);
      break;
    default:
      pango_layout_set_alignment(l, PANGO_ALIGN_LEFT);
      break;
  }
}

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it.
TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

// Empty text has no width but keeps the height of one line, so a box sized from it does not
// collapse.
Size TextLayout::usedSize() const {
  if (impl_->text.empty()) {
    PangoRectangle logical;
    pango_layout_get_extents(impl_->layout, nullptr, &logical);
    return {0, double(logical.height) / PANGO_SCALE};
  }
  PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
  double w = 0;
  int line = 0;
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(it, nullptr, &logical);
    w = std::max(w, double(logical.width) / PANGO_SCALE);
    ++line;
  } while ((impl_->lineLimit <= 0 || line < impl_->lineLimit) && pango_layout_iter_next_line(it));
  pango_layout_iter_free(it);
  // Rounding up to 1/64 point keeps a box of this size from being narrower than its line. A width
  // of 10250 units is 10.0098 points, or 640.6 sixty-fourths, and becomes 641/64; that is exactly
  // 10256 units, so converting it back loses nothing.
  return {std::ceil(w * 64) / 64, std::ceil(impl_->limitHeight() * 64) / 64};
}

int TextLayout::lineCount() const {
  int n = pango_layout_get_line_count(impl_->layout);
  return impl_->lineLimit > 0 ? std::min(n, impl_->lineLimit) : n;
}

int TextLayout::byteIndexAt(Point p) const {
  if (impl_->text.empty()) return -1;
  int index = 0, trailing = 0;
  // A point outside the text gives the nearest position, so the return value is not needed.
  // `trailing` is dropped because callers want the character that was hit, whichever half of it
  // the point is in.
  pango_layout_xy_to_index(impl_->layout, int(p.x * PANGO_SCALE), int(p.y * PANGO_SCALE), &index, &trailing);
  return index;
}

int TextLayout::characterIndexAt(Point p) const {
  int b = byteIndexAt(p);
  return b < 0 ? -1 : byteToCharacterIndex(impl_->text, std::size_t(b));
}

// A negative index is taken as the first character, and one past the end gives the position after
// the last.
Rect TextLayout::characterRect(int index) const {
  std::size_t b = characterToByteIndex(impl_->text, index);
  PangoRectangle r;
  pango_layout_index_to_pos(impl_->layout, int(b), &r);
  // Pango reports right-to-left characters from their right edge with a negative width: x 50 and
  // width −8 become x 42 and width 8.
  if (r.width < 0) {
    r.x += r.width;
    r.width = -r.width;
  }
  return {double(r.x) / PANGO_SCALE, double(r.y) / PANGO_SCALE, double(r.width) / PANGO_SCALE,
          double(r.height) / PANGO_SCALE};
}

// Pango gives the horizontal position directly, but the baseline has to come from the line. The
// iterator is therefore stepped to the line that holds the attachment.
std::vector<Rect> TextLayout::attachmentRects() const {
  std::vector<Rect> out;
  for (auto& a : impl_->attachments) {
    if (a.offset + 3 > impl_->text.size()) continue;
    int line = 0, xpos = 0;
    pango_layout_index_to_line_x(impl_->layout, int(a.offset), FALSE, &line, &xpos);
    PangoRectangle pos;
    pango_layout_index_to_pos(impl_->layout, int(a.offset), &pos);
    PangoLayoutIter* it = pango_layout_get_iter(impl_->layout);
    for (int i = 0; i < line && pango_layout_iter_next_line(it); ++i) {
    }
    double baseline = double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
    pango_layout_iter_free(it);
    const Rect& b = a.attachment.bounds;
    double x = double(std::min(pos.x, pos.x + pos.width)) / PANGO_SCALE;
    // Same flip as in the constructor: with the baseline at 40, y −5 and height 20, the picture's
    // top is at 25 and its bottom at 45.
    out.push_back({x + b.x(), baseline - b.y() - b.height(), b.width(), b.height()});
  }
  return out;
}

double TextLayout::firstBaseline() const {
  return double(pango_layout_get_baseline(impl_->layout)) / PANGO_SCALE;
}

double measureLineWidth(const std::string& text, const Font& font) {
  return TextLayout(text, font).usedSize().width;
}

double measureWrappedHeight(const std::string& text, const Font& font, double width) {
  return TextLayout(text, font, width).usedSize().height;
}

// The height is the logical one, which comes from the font and not from the ink of these two
// letters.
double lineHeight(const Font& font) {
  return TextLayout(std::string("Ag"), font).usedSize().height;
}

// Counts the bytes that start a character. In "aé" (three bytes) index 1 gives 1, and indexes 2
// and 3 both give 2, since an index inside a character counts that character. An index past the
// end counts the whole text.
int byteToCharacterIndex(const std::string& text, std::size_t byteIndex) {
  byteIndex = std::min(byteIndex, text.size());
  int count = 0;
  for (std::size_t i = 0; i < byteIndex; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  return count;
}

// The inverse for character starts: in "aéb" character 2 begins at byte 3. Negative indexes give 0
// and those past the end give the text's size.
std::size_t characterToByteIndex(const std::string& text, int charIndex) {
  if (charIndex <= 0) return 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == charIndex) return i;
      ++count;
    }
  }
  return text.size();
}

// ---- attributed strings ----

AttributedString::AttributedString(std::string text, TextAttributes base) : text_(std::move(text)) {
  if (base.font || base.color || base.underline || base.backgroundColor)
    runs_.push_back({0, text_.size(), base});
}

void AttributedString::append(const std::string& text, TextAttributes a) {
  std::size_t start = text_.size();
  text_ += text;
  if (a.font || a.color || a.underline || a.backgroundColor) runs_.push_back({start, text_.size(), a});
}

void AttributedString::appendAttachment(const TextAttachment& a) {
  // The offset is taken before the placeholder is added, so it names the placeholder's first byte.
  attachments_.push_back({text_.size(), a});
  text_ += kObjectReplacement;
}

// The new run goes after the existing ones, so it wins where they overlap with the same start. The
// end is clamped: [5, 100) on an 8-byte text becomes [5, 8), and an empty range adds nothing.
void AttributedString::addAttributes(std::size_t start, std::size_t end, const TextAttributes& a) {
  end = std::min(end, text_.size());
  if (start >= end) return;
  runs_.push_back({start, end, a});
}

std::pair<std::size_t, std::size_t> AttributedString::rangeOf(const std::string& needle) const {
  if (needle.empty()) return {std::string::npos, std::string::npos};
  auto p = text_.find(needle);
  if (p == std::string::npos) return {p, p};
  return {p, p + needle.size()};
}

// Runs are compared in the order they were added, so texts that look alike but were built by
// different calls can differ. Images are compared by pointer, not by pixels.
bool AttributedString::operator==(const AttributedString& o) const {
  if (text_ != o.text_ || runs_.size() != o.runs_.size() || attachments_.size() != o.attachments_.size())
    return false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    const auto &a = runs_[i], &b = o.runs_[i];
    if (a.start != b.start || a.end != b.end || a.attributes.font != b.attributes.font ||
        a.attributes.color != b.attributes.color || a.attributes.underline != b.attributes.underline)
      return false;
  }
  for (std::size_t i = 0; i < attachments_.size(); ++i)
    if (attachments_[i].attachment.image != o.attachments_[i].attachment.image ||
        !(attachments_[i].attachment.bounds == o.attachments_[i].attachment.bounds))
      return false;
  return true;
}

namespace detail {

void drawTextLayout(cairo_t* cr, const TextLayout& layout, Point origin, Color color) {
  auto* impl = layout.impl();
  if (!impl || !impl->layout) return;
  cairo_save(cr);
  if (impl->lineLimit > 0) {
    Size s = layout.usedSize();
    PangoRectangle logical;
    pango_layout_get_extents(impl->layout, nullptr, &logical);
    // Cuts off the lines beyond the limit. The rectangle reaches 2000 points past each side
    // because just the height should be limited; glyphs that overhang the text's edges stay whole.
    cairo_rectangle(cr, origin.x - 2000, origin.y, 4000 + double(logical.width) / PANGO_SCALE, s.height);
    cairo_clip(cr);
  }
  cairo_move_to(cr, origin.x, origin.y);
  setColor(cr, color);
  pango_cairo_show_layout(cr, impl->layout);
  auto rects = layout.attachmentRects();
  for (std::size_t i = 0; i < rects.size() && i < impl->attachments.size(); ++i) {
    const auto& att = impl->attachments[i].attachment;
    if (!att.image) continue;
    auto img = att.image;
    // An attachment's own tint comes first, then a template image takes the text colour, and other
    // images keep their own colours.
    if (att.tint)
      img = img->tinted(*att.tint);
    else if (img->isTemplate())
      img = img->tinted(color);
    Rect r = rects[i].offsetBy(origin.x, origin.y);
    drawImage(cr, *img, r, ContentMode::ScaleToFill);
  }
  cairo_restore(cr);
}

}  // namespace detail

}  // namespace platform::ui

// Fontconfig keeps a small piece of its configuration for the life of the process and never
// frees it; leak checking (sanitizer builds) is told so, or every program that lays out text
// would fail at exit.
extern "C" const char* __lsan_default_suppressions();
// No call in the program refers to this function; the sanitizer runtime finds it by its C name,
// and `used` keeps the compiler from dropping it.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
