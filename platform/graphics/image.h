// Bitmap images: decoded PNG and JPEG files, solid colours, drawn symbols and snapshots.
//
// Pixels are premultiplied ARGB32 in native byte order (the layout the renderer draws from
// directly), row after row without padding. An image is immutable once made; the variants
// (template, tinted, scaled, cropped) are new images.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/graphics/geometry.h"

namespace platform::graphics {

class Image {
 public:
  // Decoding limits. Pictures come from the network, so a file whose header declares more is
  // refused before any pixel memory is allocated. The area cap (16 Mpx, 64 MiB decoded) holds
  // four full 3x phone screens (1290 × 2796) or a 12-megapixel camera photo; without it a small
  // file within the side cap could ask for 1 GiB.
  static constexpr int kMaxDecodedSide = 16384;
  static constexpr std::int64_t kMaxDecodedPixels = 16 * 1024 * 1024;

  // PNG (libpng: any colour type and depth, interlaced or not) or JPEG (libjpeg-turbo: grey,
  // colour or CMYK, baseline or progressive) bytes; absent on anything else: other formats,
  // broken or truncated files, files over the limits above. `scale` is pixels per point.
  static std::shared_ptr<Image> fromBytes(const platform::Bytes& bytes, double scale = 1);
  // A file; the scale comes from an "@2x" / "@3x" suffix of the name, as resource images carry.
  static std::shared_ptr<Image> fromFile(const std::string& path);
  // A filled image of `size` points at `scale`.
  static std::shared_ptr<Image> solidColor(Color color, Size size = {1, 1}, double scale = 1);
  // Wraps premultiplied ARGB32 pixels (`pixels.size()` must be width × height).
  static std::shared_ptr<Image> fromPixels(int width, int height, std::vector<std::uint32_t> pixels,
                                           double scale = 1);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  double scale() const { return scale_; }
  Size size() const { return {width_ / scale_, height_ / scale_}; }  // points
  const std::vector<std::uint32_t>& pixels() const { return *pixels_; }
  // Straight colour of one pixel; clear outside the image.
  Color colorAt(int x, int y) const;

  // Template images are drawn as a mask in the tint colour of the view showing them.
  bool isTemplate() const { return template_; }
  std::shared_ptr<Image> withTemplate(bool isTemplate) const;
  // The image's alpha filled with `tint` (what a template image looks like on screen).
  std::shared_ptr<Image> tinted(Color tint) const;
  // Resampled to `pixelSize` (bilinear).
  std::shared_ptr<Image> scaledToPixels(int width, int height) const;
  // The part inside `pixelRect` (clipped to the image); absent when nothing is left.
  std::shared_ptr<Image> cropped(const Rect& pixelRect) const;

  std::optional<platform::Bytes> pngData() const;
  bool writePng(const std::string& path) const;

  Image(int width, int height, std::shared_ptr<const std::vector<std::uint32_t>> pixels, double scale,
        bool isTemplate);

 private:
  int width_ = 0, height_ = 0;
  double scale_ = 1;
  bool template_ = false;
  std::shared_ptr<const std::vector<std::uint32_t>> pixels_;
};

using ImagePtr = std::shared_ptr<Image>;

}  // namespace platform::graphics
