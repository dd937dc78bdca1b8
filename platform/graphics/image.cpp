/*
 * Turns encoded bytes, files, plain colours and cairo surfaces into immutable premultiplied
 * bitmaps, and bitmaps back into PNG. fromFile leads to fromBytes, which picks a decoder by
 * signature, and the factories end in fromPixels, where the pixel count is checked against the
 * dimensions. Variants build a new pixel vector, except withTemplate, which shares the existing
 * one. Resampling and PNG output go through cairo: surfaceFor lends an image's pixels as a
 * surface, and imageFromSurface copies a surface's pixels into a new image.
 */
#include "platform/graphics/image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/files.h"
#include "platform/graphics/cairo_surface.h"
#include "platform/graphics/image_decoders.h"

namespace platform::graphics {

namespace {

bool looksLikePng(const Bytes& b) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}
// A JPEG opens with the start marker FF D8, and the FF of the next marker follows at once.
bool looksLikeJpeg(const Bytes& b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

double scaleFromName(const std::string& path) {
  std::string name = files::fileName(path);
  auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
  return 1;
}

// cairo delivers the PNG in pieces, so this is called repeatedly and appends to the Bytes that
// pngData passes as closure.
cairo_status_t appendToBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Does not compare the pixel count with the dimensions; fromPixels does that first, and
// withTemplate passes on a buffer already in use. A scale of zero or less becomes 1 because size()
// divides by it.
Image::Image(int width, int height, std::shared_ptr<const std::vector<std::uint32_t>> pixels, double scale,
             bool isTemplate)
    : width_(width),
      height_(height),
      scale_(scale > 0 ? scale : 1),
      template_(isTemplate),
      pixels_(std::move(pixels)) {}

std::shared_ptr<Image> Image::fromPixels(int width, int height, std::vector<std::uint32_t> pixels,
                                         double scale) {
  // Widening before the multiplication keeps the product from overflowing int. colorAt and cropped
  // index by width and height alone, so a mismatch let through here would make them read outside
  // the vector.
  if (width <= 0 || height <= 0 || pixels.size() != std::size_t(width) * std::size_t(height)) return nullptr;
  return std::make_shared<Image>(
      width, height, std::make_shared<const std::vector<std::uint32_t>>(std::move(pixels)), scale, false);
}

std::shared_ptr<Image> Image::fromBytes(const Bytes& bytes, double scale) {
  decoders::Bitmap bitmap;
  // The content decides, not a file name, and bytes with neither signature reach no decoder.
  bool decoded = looksLikePng(bytes)    ? decoders::decodePng(bytes.data(), bytes.size(), bitmap)
                 : looksLikeJpeg(bytes) ? decoders::decodeJpeg(bytes.data(), bytes.size(), bitmap)
                                        : false;
  if (!decoded) return nullptr;
  return fromPixels(bitmap.width, bitmap.height, std::move(bitmap.pixels), scale);
}

std::shared_ptr<Image> Image::fromFile(const std::string& path) {
  auto bytes = files::readFile(path);
  if (!bytes) return nullptr;
  return fromBytes(*bytes, scaleFromName(path));
}

std::shared_ptr<Image> Image::solidColor(Color color, Size size, double scale) {
  if (scale <= 0) scale = 1;
  // 10.4 points at scale 2 are 20.8, so 21 pixels. The minimum of 1 is needed because fromPixels
  // answers null for an empty side.
  int w = std::max(1, int(std::lround(size.width * scale)));
  int h = std::max(1, int(std::lround(size.height * scale)));
  auto c8 = [](double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  // Half-transparent red (1, 0, 0, 0.5) becomes the bytes 255, 0, 0, 128 and then the pixel
  // 0x80800000.
  std::uint32_t px = decoders::premultiply(c8(color.r), c8(color.g), c8(color.b), c8(color.a));
  return fromPixels(w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h), px), scale);
}

Color Image::colorAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  std::uint32_t p = (*pixels_)[std::size_t(y) * width_ + x];
  double a = (p >> 24) / 255.0;
  if (a <= 0) return {};
  // Undoes the premultiplication: for 0x80800000 red is 128/255 divided by 128/255, so 1. The cap
  // covers a channel larger than its alpha, which fromPixels does not reject.
  auto ch = [&](int shift) { return std::min(1.0, ((p >> shift) & 0xFF) / 255.0 / a); };
  return {ch(16), ch(8), ch(0), a};
}

// Shares the pixel buffer instead of copying it, which works because nobody writes to it after
// construction.
std::shared_ptr<Image> Image::withTemplate(bool isTemplate) const {
  return std::make_shared<Image>(width_, height_, pixels_, scale_, isTemplate);
}

std::shared_ptr<Image> Image::tinted(Color tint) const {
  std::vector<std::uint32_t> px(pixels_->size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    // The two alphas multiply and the source's own colour is ignored: source alpha 128 with a red
    // tint of alpha 0.5 gives 64, so the pixel 0x40400000.
    double a = ((*pixels_)[i] >> 24) / 255.0 * std::clamp(tint.a, 0.0, 1.0);
    auto c = [&](double v) { return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    px[i] = (std::uint32_t(std::lround(a * 255)) << 24) | (c(tint.r) << 16) | (c(tint.g) << 8) | c(tint.b);
  }
  return fromPixels(width_, height_, std::move(px), scale_);
}

std::shared_ptr<Image> Image::scaledToPixels(int width, int height) const {
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  auto out = makeSurface(width, height);
  if (!out) return nullptr;
  auto src = surfaceFor(*this);
  // surfaceFor sets the image's scale on the surface; back at 1, the source is measured in pixels,
  // as the ratios below expect.
  cairo_surface_set_device_scale(src.get(), 1, 1);
  ContextPtr cr(cairo_create(out.get()));
  cairo_scale(cr.get(), double(width) / width_, double(height) / height_);
  cairo_set_source_surface(cr.get(), src.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BILINEAR);
  // Samples beyond the border repeat the edge pixels; otherwise the edges would blend with
  // transparency.
  cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
  cairo_paint(cr.get());
  cr.reset();
  // The scale stays the same, so the size in points changes: 100 pixels at scale 2 are 50 points,
  // and resampled to 50 pixels they are 25.
  auto img = imageFromSurface(out.get(), scale_);
  // A new image starts without the template mark, so it has to be carried over.
  return img && template_ ? img->withTemplate(true) : img;
}

std::shared_ptr<Image> Image::cropped(const Rect& pixelRect) const {
  // Rounds outwards so that partly covered pixels are kept: 1.2 to 3.5 becomes columns 1 up to but
  // not including 4, three pixels.
  int x0 = std::max(0, int(std::floor(pixelRect.minX()))),
      y0 = std::max(0, int(std::floor(pixelRect.minY())));
  int x1 = std::min(width_, int(std::ceil(pixelRect.maxX()))),
      y1 = std::min(height_, int(std::ceil(pixelRect.maxY())));
  if (x1 <= x0 || y1 <= y0) return nullptr;
  std::vector<std::uint32_t> px;
  px.reserve(std::size_t(x1 - x0) * std::size_t(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    auto row = pixels_->begin() + std::ptrdiff_t(y) * width_;
    px.insert(px.end(), row + x0, row + x1);
  }
  auto img = fromPixels(x1 - x0, y1 - y0, std::move(px), scale_);
  return img && template_ ? img->withTemplate(true) : img;
}

std::optional<Bytes> Image::pngData() const {
  auto s = surfaceFor(*this);
  if (!s) return std::nullopt;
  Bytes out;
  if (cairo_surface_write_to_png_stream(s.get(), appendToBytes, &out) != CAIRO_STATUS_SUCCESS)
    return std::nullopt;
  return out;
}

bool Image::writePng(const std::string& path) const {
  auto data = pngData();
  return data && files::writeFileAtomically(path, *data);
}

// Copies nothing: the surface points into the image's pixels, so the image must outlive it. The
// const_cast only satisfies cairo's signature; drawing onto this surface would change an image
// that others may share.
SurfacePtr surfaceFor(const Image& image) {
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels().data()));
  SurfacePtr s(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, image.pixelWidth(),
                                                   image.pixelHeight(), image.pixelWidth() * 4));
  // cairo reports failure through an error surface rather than a null pointer, so the status is
  // what tells.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_set_device_scale(s.get(), image.scale(), image.scale());
  return s;
}

SurfacePtr makeSurface(int width, int height) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return s;
}

std::shared_ptr<Image> imageFromSurface(cairo_surface_t* surface, double scale) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data || w <= 0 || h <= 0) return nullptr;
  std::vector<std::uint32_t> px;
  // Rows without padding are copied in one go; otherwise row by row, leaving out the padding. Both
  // ways assume 4 bytes per pixel.
  if (stride == w * 4) {
    const auto* first = reinterpret_cast<const std::uint32_t*>(data);
    px.assign(first, first + std::size_t(w) * std::size_t(h));
  } else {
    px.resize(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
      std::memcpy(px.data() + std::size_t(y) * w, data + std::size_t(y) * stride, std::size_t(w) * 4);
  }
  return Image::fromPixels(w, h, std::move(px), scale);
}

}  // namespace platform::graphics
