// libpng and libjpeg report errors by longjmp. Every call into them therefore runs inside one of
// the small "stage" functions below, which set the jump target and hold nothing but plain C data;
// the C++ objects (the pixel and row vectors, the guards that free the decoders) live in the
// callers, whose frames a jump never leaves. Neither library prints or exits on our behalf: the
// error handlers jump, the warning and message handlers are silent.
#include "platform/graphics/image_decoders.h"

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE without declaring it
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
// clang-format on

#include <csetjmp>
#include <cstring>

#include "platform/graphics/image.h"

namespace platform::graphics::decoders {

namespace {

constexpr png_uint_32 kMaxSide = Image::kMaxDecodedSide;
constexpr std::uint64_t kMaxPixels = Image::kMaxDecodedPixels;

bool dimensionsFit(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// ---- PNG ---------------------------------------------------------------------------------------

struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

void pngReadFromMemory(png_structp png, png_bytep out, std::size_t length) {
  auto* in = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > in->size - in->offset) png_error(png, "truncated");
  std::memcpy(out, in->data + in->offset, length);
  in->offset += length;
}

[[noreturn]] void pngJumpOnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void pngIgnoreWarning(png_structp, png_const_charp) {}

// Reads the header, refuses oversized pictures and sets the transformations that turn every
// colour type and depth into 8-bit RGBA.
bool pngStageHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxSide, kMaxSide);
  // Only the chunks that make up the picture are read; text, colour profiles and the like (some
  // of them compressed) are skipped without being inflated or stored.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!dimensionsFit(w, h)) return false;
  int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  if (depth == 16) png_set_strip_16(png);  // the high byte of each sample
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // opaque alpha where the file has none
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows handed to libpng are exactly width × 4 bytes: anything else would overrun them.
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
      png_get_rowbytes(png, info) != std::size_t(w) * 4)
    return false;
  *width = w;
  *height = h;
  return true;
}

// Inflation writes into the rows and stops when they are full, so it is bounded by the picture's
// size, which the header stage bounded.
bool pngStageRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

struct PngGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngGuard() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// ---- JPEG --------------------------------------------------------------------------------------

// A progressive file may carry any number of scans, each a pass over the whole picture; real
// encoders write about ten. Past this many the file is refused, which bounds decoding time.
constexpr int kMaxJpegScans = 100;
// libjpeg's own working memory (the coefficient buffer of a progressive or multi-scan file is
// 2 bytes per pixel per component, four components at most here), beyond the pixels we keep.
constexpr long kMaxJpegWorkingMemory = long(10 * kMaxPixels);

struct JpegErrors {
  jpeg_error_mgr mgr;  // first, so libjpeg's pointer to it is a pointer to this
  std::jmp_buf jump;
};

[[noreturn]] void jpegJumpOnError(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
}
void jpegSilent(j_common_ptr) {}

// Warnings are corrupt-data notes the decoder works around, kept quiet, except running out of
// data: a file cut short (even just before its end marker) is refused, as a PNG cut short is, so
// that a truncated download never shows or gets cached as a half-grey picture.
void jpegOnMessage(j_common_ptr c, int level) {
  if (level >= 0) return;  // trace messages
  if (c->err->msg_code == JWRN_JPEG_EOF) jpegJumpOnError(c);
  ++c->err->num_warnings;
}

void jpegCountScans(j_common_ptr c) {
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans)
    jpegJumpOnError(c);
}

// libjpeg-turbo writes ARGB32 in native order itself: B, G, R, A bytes on a little-endian machine.
constexpr J_COLOR_SPACE kNativeArgb = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? JCS_EXT_BGRA : JCS_EXT_ARGB;

bool jpegStageCreate(j_decompress_ptr c, JpegErrors* errors) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(c);
  return true;
}

bool jpegStageHeader(j_decompress_ptr c, JpegErrors* errors, const std::uint8_t* data, std::size_t size) {
  if (setjmp(errors->jump)) return false;
  c->mem->max_memory_to_use = kMaxJpegWorkingMemory;
  jpeg_mem_src(c, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(c, TRUE) != JPEG_HEADER_OK) return false;
  if (!dimensionsFit(c->image_width, c->image_height)) return false;
  switch (c->jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      c->out_color_space = kNativeArgb;
      break;
    case JCS_CMYK:
    case JCS_YCCK:  // libjpeg turns YCCK into CMYK; we turn CMYK into RGB
      c->out_color_space = JCS_CMYK;
      break;
    default:
      return false;
  }
  return true;
}

bool jpegStageRows(j_decompress_ptr c, JpegErrors* errors, JSAMPARRAY rows) {
  if (setjmp(errors->jump)) return false;
  if (!jpeg_start_decompress(c)) return false;
  if (c->output_width != c->image_width || c->output_height != c->image_height || c->output_components != 4)
    return false;
  while (c->output_scanline < c->output_height) {
    // A memory source never suspends; one that runs out warns, and that warning jumps.
    if (jpeg_read_scanlines(c, rows + c->output_scanline, c->output_height - c->output_scanline) == 0)
      return false;
  }
  return jpeg_finish_decompress(c);  // reads on to the end marker
}

struct JpegGuard {
  j_decompress_ptr c;
  ~JpegGuard() { jpeg_destroy_decompress(c); }
};

// Adobe's CMYK, which is what CMYK JPEGs carry: stored inverted, so 255 is no ink.
inline std::uint32_t cmykToArgb(const std::uint8_t* p) {
  auto mul = [](unsigned x, unsigned k) {
    unsigned t = x * k + 128;
    return (t + (t >> 8)) >> 8;
  };
  return 0xFF000000u | (mul(p[0], p[3]) << 16) | (mul(p[1], p[3]) << 8) | mul(p[2], p[3]);
}

}  // namespace

bool decodePng(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  PngGuard guard;
  guard.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngJumpOnError, pngIgnoreWarning);
  if (!guard.png) return false;
  guard.info = png_create_info_struct(guard.png);
  if (!guard.info) return false;
  MemoryReader reader{data, size, 0};
  png_set_read_fn(guard.png, &reader, pngReadFromMemory);
  png_uint_32 w = 0, h = 0;
  if (!pngStageHeader(guard.png, guard.info, &w, &h)) return false;

  std::vector<std::uint32_t> pixels(std::size_t(w) * h);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y)
    rows[y] = reinterpret_cast<png_bytep>(pixels.data() + std::size_t(y) * w);
  if (!pngStageRows(guard.png, rows.data())) return false;

  // Straight RGBA bytes become premultiplied ARGB32 in place.
  const auto* rgba = reinterpret_cast<const std::uint8_t*>(pixels.data());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint8_t* p = rgba + i * 4;
    pixels[i] = premultiply(p[0], p[1], p[2], p[3]);
  }
  out.width = int(w);
  out.height = int(h);
  out.pixels = std::move(pixels);
  return true;
}

bool decodeJpeg(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  jpeg_decompress_struct c{};
  JpegErrors errors{};
  c.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpegJumpOnError;
  errors.mgr.output_message = jpegSilent;
  errors.mgr.emit_message = jpegOnMessage;
  if (!jpegStageCreate(&c, &errors)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  JpegGuard guard{&c};
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpegCountScans;
  c.progress = &progress;
  if (!jpegStageHeader(&c, &errors, data, size)) return false;

  std::size_t w = c.image_width, h = c.image_height;
  std::vector<std::uint32_t> pixels(w * h);
  std::vector<JSAMPROW> rows(h);
  for (std::size_t y = 0; y < h; ++y) rows[y] = reinterpret_cast<JSAMPROW>(pixels.data() + y * w);
  if (!jpegStageRows(&c, &errors, rows.data())) return false;

  if (c.out_color_space == JCS_CMYK) {
    const auto* cmyk = reinterpret_cast<const std::uint8_t*>(pixels.data());
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = cmykToArgb(cmyk + i * 4);
  }
  out.width = int(w);
  out.height = int(h);
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace platform::graphics::decoders
