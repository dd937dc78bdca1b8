// Internal to the toolkit: Cairo and Pango helpers shared by the .cpp files. Never include this
// from a public header.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/graphics/cairo_surface.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace platform::ui::detail {

using graphics::ContextPtr;
using graphics::imageFromSurface;
using graphics::makeSurface;
using graphics::surfaceFor;
using graphics::SurfacePtr;

inline void setColor(cairo_t* cr, const Color& c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// A rectangle with some corners rounded (Corner bits).
void roundedRectPath(cairo_t* cr, const Rect& r, double radius, unsigned corners = CornerAll);
// Draws the image into `r` as the content mode places it (clipped to `r`).
void drawImage(cairo_t* cr, const Image& image, const Rect& r, ContentMode mode, double alpha = 1);
// Draws laid-out text with its top-left corner at `origin`; `color` is the default colour.
void drawTextLayout(cairo_t* cr, const TextLayout& layout, Point origin, Color color);
// The rectangle an image of `content` size takes inside `r` with the content mode.
Rect contentRect(Size content, const Rect& r, ContentMode mode);

}  // namespace platform::ui::detail

namespace platform::ui {
class DrawContext {
 public:
  cairo_t* cr = nullptr;
  double scale = 1;
  // A view whose background is already in the target (the screen's bottom window).
  const View* backgroundDone = nullptr;
};
}  // namespace platform::ui
