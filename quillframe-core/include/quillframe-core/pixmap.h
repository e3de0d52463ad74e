#pragma once
// Pixmaps: premultiplied 8-bit RGBA pixels, rows top to bottom, 4 bytes per pixel and no
// row padding. The byte order within a pixel is the rasteriser's native one and belongs
// to this adapter: code that touches bytes goes through `CHANNEL_R` … `CHANNEL_A` (or
// `pixel` / `set_pixel`), never a fixed order. Drawing reads and writes the same bytes
// (no hidden copy), so direct byte access and drawing can be mixed freely.
//
// `Pixmap` owns its bytes (creation and PNG decoding allocate); `PixmapView` and
// `ConstPixmapView` view bytes owned elsewhere and never allocate. Editor thread, but for
// pixmaps a worker makes and owns alone until it hands them over.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "quillframe-core/color.h"
#include "quillframe-core/result.h"

namespace quillframe_core::draw {

static_assert(std::endian::native == std::endian::little,
              "pixel byte order assumes a little-endian machine");

// Byte offsets of the channels within a pixel.
inline constexpr std::size_t CHANNEL_B = 0;
inline constexpr std::size_t CHANNEL_G = 1;
inline constexpr std::size_t CHANNEL_R = 2;
inline constexpr std::size_t CHANNEL_A = 3;

// The rasteriser's limit for either side.
inline constexpr std::uint32_t MAX_PIXMAP_SIDE = 32767;

class ConstPixmapView {
 public:
  ConstPixmapView() = default;
  // Fails unless the bytes hold exactly w x h pixels, 4-byte aligned, both sides 1 to
  // MAX_PIXMAP_SIDE.
  static Result<ConstPixmapView> over(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                      std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size()}; }
  // The pixel at (x, y); both must lie inside.
  Rgba8 pixel(std::uint32_t x, std::uint32_t y) const;

 private:
  friend class PixmapView;
  friend class Pixmap;
  ConstPixmapView(const std::uint8_t* data, std::uint32_t w, std::uint32_t h)
      : data_(data), width_(w), height_(h) {}
  std::size_t size() const { return std::size_t{width_} * height_ * 4; }

  const std::uint8_t* data_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

class PixmapView {
 public:
  PixmapView() = default;
  // Same requirements as ConstPixmapView::over.
  static Result<PixmapView> over(std::span<std::uint8_t> bytes, std::uint32_t width,
                                 std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<std::uint8_t> bytes() const { return {data_, std::size_t{width_} * height_ * 4}; }
  Rgba8 pixel(std::uint32_t x, std::uint32_t y) const { return as_const().pixel(x, y); }
  void set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 p) const;
  ConstPixmapView as_const() const { return {data_, width_, height_}; }
  operator ConstPixmapView() const { return as_const(); }  // NOLINT: a view reads as a source

 private:
  friend class Pixmap;
  PixmapView(std::uint8_t* data, std::uint32_t w, std::uint32_t h)
      : data_(data), width_(w), height_(h) {}

  std::uint8_t* data_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

class Pixmap {
 public:
  // Transparent pixels. Fails when a side is 0 or above MAX_PIXMAP_SIDE.
  static Result<Pixmap> create(std::uint32_t width, std::uint32_t height);
  // As `create`, but the pixels are undefined until written: for a target the next render
  // covers whole, where clearing a large frame first would cost a pass of its own.
  static Result<Pixmap> create_for_overwrite(std::uint32_t width, std::uint32_t height);
  // Decodes a PNG into premultiplied pixels; fails with the decoder's message. With
  // `stop`, fails soon after it is set (a decode on a worker that is no longer wanted).
  static Result<Pixmap> decode_png(std::span<const std::uint8_t> png,
                                   const std::atomic<bool>* stop = nullptr);
  // A copy of a view's pixels.
  static Pixmap copy_of(ConstPixmapView view);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<std::uint8_t> bytes() { return bytes_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  Rgba8 pixel(std::uint32_t x, std::uint32_t y) const { return view().pixel(x, y); }
  void set_pixel(std::uint32_t x, std::uint32_t y, Rgba8 p) { view().set_pixel(x, y, p); }

  PixmapView view() { return {bytes_.data(), width_, height_}; }
  ConstPixmapView view() const { return {bytes_.data(), width_, height_}; }

 private:
  // Bytes left undefined.
  Pixmap(std::uint32_t w, std::uint32_t h) : bytes_(std::size_t{w} * h * 4), width_(w), height_(h) {}

  // Leaves the bytes a vector grows by undefined, as `new std::uint8_t[n]` does.
  template <class T>
  struct Uncleared : std::allocator<T> {
    template <class U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };

  std::vector<std::uint8_t, Uncleared<std::uint8_t>> bytes_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// PNG bytes of a view's pixels (un-premultiplied by the encoder).
Result<std::vector<std::uint8_t>> encode_png(ConstPixmapView view);

}  // namespace quillframe_core::draw
