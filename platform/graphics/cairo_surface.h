// Cairo image surfaces over images, for code that draws with Cairo (the UI toolkit's renderer).
// Includes <cairo.h>: keep it out of headers that users of images include.
#pragma once

#include <cairo.h>

#include <memory>

#include "platform/graphics/image.h"

namespace platform::graphics {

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

}  // namespace platform::graphics
