/*
 * Draws a fixed set of named icons as vector shapes and turns them into images at the requested
 * size, weight and scale. A table maps each name to a painter that works in a 24 × 24 box with y
 * pointing down. systemSymbol looks the name up, prepares a cairo context with the scaling, line
 * style and colour, and then runs the painter, so painters only lay out paths and stroke or fill
 * them. The list of names comes from the same table, which is built once on first use.
 */
#include "platform/ui/symbols.h"

#include <cairo.h>

#include <cmath>
#include <functional>
#include <map>

#include "platform/ui/cairo_support.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace {

using Painter = std::function<void(cairo_t*)>;  // draws in a 24 × 24 box

void circle(cairo_t* cr, double x, double y, double r) {
  // Starts a fresh sub-path, as cairo_arc would otherwise draw a line from the current point to
  // the start of the circle.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
}

// To add a symbol, add an entry here; systemSymbolNames picks it up. cairo_stroke and cairo_fill
// both clear the path, so each part of a symbol begins with an empty one, and filled parts ignore
// the line width and keep their size at every weight.
const std::map<std::string, Painter>& painters() {
  static const std::map<std::string, Painter> m = {
      {"chevron.left",
       [](cairo_t* cr) {
         cairo_move_to(cr, 15, 4);
         cairo_line_to(cr, 7, 12);
         cairo_line_to(cr, 15, 20);
         cairo_stroke(cr);
       }},
      {"chevron.right",
       [](cairo_t* cr) {
         cairo_move_to(cr, 9, 4);
         cairo_line_to(cr, 17, 12);
         cairo_line_to(cr, 9, 20);
         cairo_stroke(cr);
       }},
      {"chevron.down",
       [](cairo_t* cr) {
         cairo_move_to(cr, 4, 9);
         cairo_line_to(cr, 12, 17);
         cairo_line_to(cr, 20, 9);
         cairo_stroke(cr);
       }},
      {"xmark",
       [](cairo_t* cr) {
         cairo_move_to(cr, 5, 5);
         cairo_line_to(cr, 19, 19);
         cairo_move_to(cr, 19, 5);
         cairo_line_to(cr, 5, 19);
         cairo_stroke(cr);
       }},
      {"xmark.circle.fill",
       [](cairo_t* cr) {
         circle(cr, 12, 12, 10);
         cairo_fill(cr);
         // Cuts the cross out of the filled disc by erasing pixels to transparent, so whatever
         // lies behind the icon shows through. Drawing it in the normal mode would be invisible,
         // black on black. The operator is set back to cairo's default afterwards.
         cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
         cairo_move_to(cr, 8.5, 8.5);
         cairo_line_to(cr, 15.5, 15.5);
         cairo_move_to(cr, 15.5, 8.5);
         cairo_line_to(cr, 8.5, 15.5);
         cairo_stroke(cr);
         cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
       }},
      {"checkmark",
       [](cairo_t* cr) {
         cairo_move_to(cr, 4, 12.5);
         cairo_line_to(cr, 9.5, 18);
         cairo_line_to(cr, 20, 6);
         cairo_stroke(cr);
       }},
      {"magnifyingglass",
       [](cairo_t* cr) {
         circle(cr, 10, 10, 6.5);
         cairo_stroke(cr);
         cairo_move_to(cr, 15, 15);
         cairo_line_to(cr, 21, 21);
         cairo_stroke(cr);
       }},
      {"arrow.clockwise",
       [](cairo_t* cr) {
         // Angles grow clockwise here, with the top at -π/2. The arc runs from about 29° past the
         // top round to about 11° short of it, leaving a gap for the arrow head drawn next.
         cairo_arc(cr, 12, 13, 7.5, -M_PI / 2 + 0.5, 1.5 * M_PI - 0.2);
         cairo_stroke(cr);
         cairo_move_to(cr, 12, 1.5);
         cairo_line_to(cr, 16.5, 5.5);
         cairo_line_to(cr, 12, 9.5);
         cairo_stroke(cr);
       }},
      {"square.and.arrow.up",
       [](cairo_t* cr) {
         cairo_move_to(cr, 8, 9);
         cairo_line_to(cr, 5, 9);
         cairo_line_to(cr, 5, 22);
         cairo_line_to(cr, 19, 22);
         cairo_line_to(cr, 19, 9);
         cairo_line_to(cr, 16, 9);
         cairo_stroke(cr);
         cairo_move_to(cr, 12, 2);
         cairo_line_to(cr, 12, 15);
         cairo_stroke(cr);
         cairo_move_to(cr, 8, 6);
         cairo_line_to(cr, 12, 2);
         cairo_line_to(cr, 16, 6);
         cairo_stroke(cr);
       }},
      {"book",
       [](cairo_t* cr) {
         cairo_move_to(cr, 12, 6);
         // One continuous path: left page, bottom edge, right page, back to the top of the spine
         // at (12, 6), and finally down the spine to (12, 20).
         cairo_curve_to(cr, 9, 4, 5, 4, 2.5, 5);
         cairo_line_to(cr, 2.5, 19);
         cairo_curve_to(cr, 5, 18, 9, 18, 12, 20);
         cairo_curve_to(cr, 15, 18, 19, 18, 21.5, 19);
         cairo_line_to(cr, 21.5, 5);
         cairo_curve_to(cr, 19, 4, 15, 4, 12, 6);
         cairo_line_to(cr, 12, 20);
         cairo_stroke(cr);
       }},
      {"plus",
       [](cairo_t* cr) {
         cairo_move_to(cr, 12, 4);
         cairo_line_to(cr, 12, 20);
         cairo_move_to(cr, 4, 12);
         cairo_line_to(cr, 20, 12);
         cairo_stroke(cr);
       }},
      {"minus",
       [](cairo_t* cr) {
         cairo_move_to(cr, 4, 12);
         cairo_line_to(cr, 20, 12);
         cairo_stroke(cr);
       }},
      {"person.circle",
       [](cairo_t* cr) {
         circle(cr, 12, 12, 10);
         cairo_stroke(cr);
         circle(cr, 12, 9.5, 3.5);
         cairo_stroke(cr);
         // Shoulders: the upper part of a circle centred low at (12, 21), from 207° to 333°. Its
         // ends, near (6.2, 18) and (17.8, 18), stay inside the outer ring.
         cairo_arc(cr, 12, 21, 6.5, M_PI * 1.15, M_PI * 1.85);
         cairo_stroke(cr);
       }},
      {"envelope",
       [](cairo_t* cr) {
         cairo_rectangle(cr, 2.5, 5.5, 19, 13);
         cairo_stroke(cr);
         cairo_move_to(cr, 2.5, 6);
         cairo_line_to(cr, 12, 13);
         cairo_line_to(cr, 21.5, 6);
         cairo_stroke(cr);
       }},
      {"phone",
       [](cairo_t* cr) {
         cairo_move_to(cr, 6, 3);
         cairo_line_to(cr, 9, 3);
         cairo_line_to(cr, 10.5, 8);
         cairo_line_to(cr, 8.5, 10);
         cairo_curve_to(cr, 9.5, 12.5, 11.5, 14.5, 14, 15.5);
         cairo_line_to(cr, 16, 13.5);
         cairo_line_to(cr, 21, 15);
         cairo_line_to(cr, 21, 18);
         cairo_curve_to(cr, 21, 20, 19.5, 21, 18, 21);
         cairo_curve_to(cr, 10, 20, 4, 14, 3, 6);
         cairo_curve_to(cr, 3, 4.5, 4, 3, 6, 3);
         cairo_close_path(cr);
         cairo_stroke(cr);
       }},
      {"bubble.left",
       [](cairo_t* cr) {
         cairo_move_to(cr, 12, 3.5);
         cairo_curve_to(cr, 17.5, 3.5, 21.5, 7, 21.5, 11);
         cairo_curve_to(cr, 21.5, 15, 17.5, 18.5, 12, 18.5);
         cairo_curve_to(cr, 10.5, 18.5, 9.5, 18.3, 8.5, 18);
         // The tail: out to its tip at (4, 21) and back to the bubble's edge.
         cairo_line_to(cr, 4, 21);
         cairo_line_to(cr, 5, 16.5);
         cairo_curve_to(cr, 3.3, 15, 2.5, 13, 2.5, 11);
         cairo_curve_to(cr, 2.5, 7, 6.5, 3.5, 12, 3.5);
         cairo_close_path(cr);
         cairo_stroke(cr);
       }},
      {"questionmark.circle",
       [](cairo_t* cr) {
         circle(cr, 12, 12, 10);
         cairo_stroke(cr);
         cairo_move_to(cr, 9, 9.5);
         cairo_curve_to(cr, 9, 5.5, 15, 5.5, 15, 9.5);
         cairo_curve_to(cr, 15, 12, 12, 12, 12, 14.5);
         cairo_stroke(cr);
         circle(cr, 12, 17.5, 1.1);
         cairo_fill(cr);
       }},
      {"headphones",
       [](cairo_t* cr) {
         // From π to 2π is the upper half, so the band ends at (3.5, 13) and (20.5, 13), the outer
         // top corners of the two ear pads.
         cairo_arc(cr, 12, 13, 8.5, M_PI, 2 * M_PI);
         cairo_stroke(cr);
         cairo_rectangle(cr, 3.5, 13, 4, 7);
         cairo_fill(cr);
         cairo_rectangle(cr, 16.5, 13, 4, 7);
         cairo_fill(cr);
       }},
      {"info.circle",
       [](cairo_t* cr) {
         circle(cr, 12, 12, 10);
         cairo_stroke(cr);
         cairo_move_to(cr, 12, 10.5);
         cairo_line_to(cr, 12, 17.5);
         cairo_stroke(cr);
         circle(cr, 12, 7, 1.2);
         cairo_fill(cr);
       }},
      {"gear",
       [](cairo_t* cr) {
         for (int i = 0; i < 8; ++i) {
           // Eight teeth, 45° apart, each reaching from the rim at radius 6.5 out to 10. For i = 0
           // that is (18.5, 12) to (22, 12). They collect in one path that is stroked after the
           // loop.
           double a = i * M_PI / 4;
           cairo_move_to(cr, 12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a));
           cairo_line_to(cr, 12 + 10 * std::cos(a), 12 + 10 * std::sin(a));
         }
         cairo_stroke(cr);
         circle(cr, 12, 12, 6.5);
         cairo_stroke(cr);
         circle(cr, 12, 12, 2.5);
         cairo_stroke(cr);
       }},
      {"eye",
       [](cairo_t* cr) {
         cairo_move_to(cr, 1.5, 12);
         cairo_curve_to(cr, 6, 4, 18, 4, 22.5, 12);
         cairo_curve_to(cr, 18, 20, 6, 20, 1.5, 12);
         cairo_close_path(cr);
         cairo_stroke(cr);
         circle(cr, 12, 12, 3.5);
         cairo_fill(cr);
       }},
      {"eye.slash",
       [](cairo_t* cr) {
         // The outline and pupil repeat the "eye" painter, so a change to that shape belongs in
         // both places.
         cairo_move_to(cr, 1.5, 12);
         cairo_curve_to(cr, 6, 4, 18, 4, 22.5, 12);
         cairo_curve_to(cr, 18, 20, 6, 20, 1.5, 12);
         cairo_close_path(cr);
         cairo_stroke(cr);
         circle(cr, 12, 12, 3.5);
         cairo_fill(cr);
         cairo_move_to(cr, 4, 3);
         cairo_line_to(cr, 20, 21);
         cairo_stroke(cr);
       }},
      {"doc.on.doc",
       [](cairo_t* cr) {
         cairo_rectangle(cr, 8, 7, 12, 15);
         cairo_stroke(cr);
         // The page behind is left open: its line stops short of the front page on both sides,
         // which makes it look covered.
         cairo_move_to(cr, 5, 17);
         cairo_line_to(cr, 4, 17);
         cairo_line_to(cr, 4, 2);
         cairo_line_to(cr, 16, 2);
         cairo_line_to(cr, 16, 4);
         cairo_stroke(cr);
       }},
      {"trash",
       [](cairo_t* cr) {
         cairo_move_to(cr, 3, 6);
         cairo_line_to(cr, 21, 6);
         cairo_stroke(cr);
         cairo_move_to(cr, 9, 6);
         cairo_line_to(cr, 9, 3);
         cairo_line_to(cr, 15, 3);
         cairo_line_to(cr, 15, 6);
         cairo_stroke(cr);
         cairo_move_to(cr, 5, 6);
         cairo_line_to(cr, 6.5, 21.5);
         cairo_line_to(cr, 17.5, 21.5);
         cairo_line_to(cr, 19, 6);
         cairo_stroke(cr);
       }},
  };
  return m;
}

}  // namespace

const std::vector<std::string>& systemSymbolNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    // A std::map iterates in key order, so the names come out sorted. The returned reference stays
    // valid because the list is static.
    for (auto& [k, v] : painters()) n.push_back(k);
    return n;
  }();
  return names;
}

// Returns null for a name not in the table, or when the surface or the image cannot be made.
std::shared_ptr<Image> systemSymbol(const std::string& name, double pointSize, FontWeight weight,
                                    double scale) {
  auto it = painters().find(name);
  if (it == painters().end()) return nullptr;
  if (scale <= 0) scale = Screen::main().scale();
  // Written as a negation so that NaN is caught along with zero and negative sizes. Sizes over 512
  // are not clamped but fall back to 17 as well, so 600 gives a 17-point symbol.
  if (!(pointSize > 0) || pointSize > 512) pointSize = 17;
  // Rounded up to whole pixels: 17 points at scale 3 give 51, and at scale 2.5 the 42.5 becomes
  // 43.
  int px = std::max(1, int(std::ceil(pointSize * scale)));
  auto surface = detail::makeSurface(px, px);
  if (!surface) return nullptr;
  detail::ContextPtr cr(cairo_create(surface.get()));
  // Maps the painters' 24-unit box onto the whole surface. At 51 pixels one unit is 2.125 pixels,
  // so the default stroke of 1.8 comes out about 3.8 pixels wide.
  cairo_scale(cr.get(), px / 24.0, px / 24.0);
  // Widths are in box units, so strokes thicken with the symbol's size. Weights without a case
  // below keep 1.8.
  double stroke = 1.8;
  switch (weight) {
    case FontWeight::Light:
      stroke = 1.4;
      break;
    case FontWeight::Medium:
      stroke = 2.1;
      break;
    case FontWeight::Semibold:
      stroke = 2.4;
      break;
    case FontWeight::Bold:
      stroke = 2.8;
      break;
    default:
      break;
  }
  cairo_set_line_width(cr.get(), stroke);
  // Round caps and joins reach half the stroke width beyond each point, 1.4 units at Bold. The
  // left corner of "eye" at x = 1.5 then extends to 0.1, just inside the box, so new shapes need a
  // similar margin.
  cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
  it->second(cr.get());
  // The context holds its own reference to the surface, so it is released before the pixels are
  // turned into an image.
  cr.reset();
  auto img = detail::imageFromSurface(surface.get(), scale);
  return img ? img->withTemplate(true) : nullptr;
}

}  // namespace platform::ui
