/*
 * Gives checked access to 4-byte pixels, either in memory the caller owns (the two views) or in an
 * owned Pixmap, and converts them from and to PNG through cairo. Sizes and buffers are checked
 * when a view or pixmap is made, and pixel access relies on that. Cairo surfaces are laid directly
 * over the pixel bytes, so drawing into one changes the pixmap itself.
 */
#include "quillframe-core/pixmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cairo_handles.h"

namespace quillframe_core::draw {

namespace {

Result<void> check_size(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) {
    return fail("pixmap size " + std::to_string(w) + "x" + std::to_string(h) + " is empty");
  }
  if (w > MAX_PIXMAP_SIDE || h > MAX_PIXMAP_SIDE) {
    return fail("pixmap size " + std::to_string(w) + "x" + std::to_string(h) + " is too large");
  }
  return {};
}

Result<void> check_bytes(const void* data, std::size_t size, std::uint32_t w, std::uint32_t h) {
  if (auto ok = check_size(w, h); !ok) return fail(ok.error());
  // The length must match exactly, as rows have no padding: 2x3 pixels need 24 bytes, and a longer
  // buffer is refused too.
  if (size != std::size_t{w} * h * 4) {
    return fail("pixmap bytes: " + std::to_string(size) + " for " + std::to_string(w) + "x" +
                std::to_string(h) + " pixels");
  }
  // Cairo works on these pixels as 32-bit words, so the start must lie on a 4-byte boundary.
  if (reinterpret_cast<std::uintptr_t>(data) % 4 != 0) return fail("pixmap bytes are not aligned");
  return {};
}

// Byte position of a pixel: width 10, x 3, y 2 gives (20 + 3) * 4 = 92. Nothing is checked here,
// so callers must keep x and y inside the image. The product is taken in size_t.
std::size_t offset(std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  return (std::size_t{y} * width + x) * 4;
}

// Feeds PNG bytes from memory to cairo. The bytes and the stop flag are borrowed and must live
// until decoding ends.
struct PngReader {
  std::span<const std::uint8_t> bytes;
  const std::atomic<bool>* stop = nullptr;
  std::size_t pos = 0;

  static cairo_status_t read(void* closure, unsigned char* out, unsigned int length) {
    auto* self = static_cast<PngReader*>(closure);
    // pos never passes the end, so the subtraction cannot wrap. A request for more than is left
    // fails as a whole, without a partial copy.
    if (self->bytes.size() - self->pos < length) return CAIRO_STATUS_READ_ERROR;
    // The decoder reads in small pieces: a stop is seen within a fraction of the decode.
    if (self->stop && self->stop->load(std::memory_order_relaxed)) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, self->bytes.data() + self->pos, length);
    self->pos += length;
    return CAIRO_STATUS_SUCCESS;
  }
};

// Cairo hands over the encoded file in pieces, and each is appended to the vector passed as
// closure.
cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Copies no pixels: the view points into bytes, which must outlive it.
Result<ConstPixmapView> ConstPixmapView::over(std::span<const std::uint8_t> bytes,
                                              std::uint32_t width, std::uint32_t height) {
  if (auto ok = check_bytes(bytes.data(), bytes.size(), width, height); !ok) return fail(ok.error());
  return ConstPixmapView(bytes.data(), width, height);
}

Rgba8 ConstPixmapView::pixel(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t* p = data_ + offset(width_, x, y);
  return {p[CHANNEL_R], p[CHANNEL_G], p[CHANNEL_B], p[CHANNEL_A]};
}

Result<PixmapView> PixmapView::over(std::span<std::uint8_t> bytes, std::uint32_t width,
                                    std::uint32_t height) {
  if (auto ok = check_bytes(bytes.data(), bytes.size(), width, height); !ok) return fail(ok.error());
  return PixmapView(bytes.data(), width, height);
}

// Stores the four channels as given, without multiplying colour by alpha. It is const because only
// the pixels change, not the view.
void PixmapView::set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 v) const {
  std::uint8_t* p = data_ + offset(width_, x, y);
  p[CHANNEL_R] = v.r;
  p[CHANNEL_G] = v.g;
  p[CHANNEL_B] = v.b;
  p[CHANNEL_A] = v.a;
}

Result<Pixmap> Pixmap::create(std::uint32_t width, std::uint32_t height) {
  auto made = create_for_overwrite(width, height);
  // All zero is transparent black, so drawing can start on a clear pixmap.
  if (made) std::fill(made.value().bytes_.begin(), made.value().bytes_.end(), std::uint8_t{0});
  return made;
}

// For callers that write every pixel themselves; they must not rely on the contents before that.
Result<Pixmap> Pixmap::create_for_overwrite(std::uint32_t width, std::uint32_t height) {
  if (auto ok = check_size(width, height); !ok) return fail(ok.error());
  return Pixmap(width, height);
}

Pixmap Pixmap::copy_of(ConstPixmapView view) {
  Pixmap out(view.width(), view.height());
  const auto src = view.bytes();
  std::copy(src.begin(), src.end(), out.bytes_.begin());
  return out;
}

Result<Pixmap> Pixmap::decode_png(std::span<const std::uint8_t> png, const std::atomic<bool>* stop) {
  PngReader reader{png, stop};
  const detail::Surface decoded(
      cairo_image_surface_create_from_png_stream(&PngReader::read, &reader));
  // Cairo returns a surface object even on failure, so the status must be asked before its size is
  // used.
  if (const cairo_status_t status = cairo_surface_status(decoded.get());
      status != CAIRO_STATUS_SUCCESS) {
    // Cairo sees a stop only as a read error. Looking at the flag again separates a stopped decode
    // from a broken file.
    if (stop && stop->load(std::memory_order_relaxed)) return fail("PNG decode stopped");
    return fail(std::string("PNG won't decode: ") + cairo_status_to_string(status));
  }
  const int w = cairo_image_surface_get_width(decoded.get());
  const int h = cairo_image_surface_get_height(decoded.get());
  // Goes through the size check, so an image that cairo can decode is still refused if a side
  // exceeds MAX_PIXMAP_SIDE.
  auto made = create(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  if (!made) return fail("PNG won't decode: " + made.error());
  Pixmap out = std::move(made.value());

  // The decoder gives ARGB32 or, for images without alpha, RGB24 whose fourth byte is
  // undefined: painting it with Source makes it opaque ARGB32 in our bytes.
  const detail::Surface target = detail::surface_over(out.bytes_.data(), out.width_, out.height_);
  const detail::Context cr(cairo_create(target.get()));
  cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr.get(), decoded.get(), 0.0, 0.0);
  cairo_paint(cr.get());
  // Makes cairo finish its pending writes, so the bytes are complete before out is returned.
  cairo_surface_flush(target.get());
  if (const cairo_status_t status = cairo_status(cr.get()); status != CAIRO_STATUS_SUCCESS) {
    return fail(std::string("PNG won't decode: ") + cairo_status_to_string(status));
  }
  return out;
}

Result<std::vector<std::uint8_t>> encode_png(ConstPixmapView view) {
  if (view.width() == 0 || view.height() == 0) return fail("PNG won't encode: empty pixmap");
  // The encoder only reads; the surface needs a mutable pointer by its signature.
  const detail::Surface surface = detail::surface_over(
      const_cast<std::uint8_t*>(view.bytes().data()), view.width(), view.height());
  std::vector<std::uint8_t> out;
  // Cairo calls append_png during this call only, so a pointer to the local vector is enough.
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &append_png, &out);
  if (status != CAIRO_STATUS_SUCCESS) {
    return fail(std::string("PNG won't encode: ") + cairo_status_to_string(status));
  }
  return out;
}

}  // namespace quillframe_core::draw
