// Internal to the toolkit: Cairo and Pango helpers shared by the .cpp files. Never include this
// from a public header.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/view.h"

namespace platform::ui::detail {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const {
    if (s) cairo_surface_destroy(s);
  }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const {
    if (c) cairo_destroy(c);
  }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// A read-only surface over the image's own pixels (no copy). Device scale is the image's scale,
// so drawing it at (0,0) covers its point size.
SurfacePtr surfaceFor(const Image& image);
// A fresh image surface of `width` × `height` pixels, cleared.
SurfacePtr makeSurface(int width, int height);
// Copies a finished image surface into an Image of the given scale.
std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, double scale);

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

namespace platform::ui::detail {}  // namespace platform::ui::detail
