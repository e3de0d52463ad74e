#pragma once
// Raster sources: an `Image` (logical size plus PNG variants per device scale) made into
// a pixmap of exactly the device size a scale asks for, and the shared frame rasters of
// skins.
//
// A raster chooses the variant for the scale, decodes it, resamples it when its size
// differs, and keeps its two newest results. Named images get their bytes from this
// thread's asset store; while they are missing the raster shows its fill colour and the
// result is provisional, made again once the store's generation moves.
//
// Editor thread only. `faceplate` allocates on a cache miss (decode and resample); a
// corrupt embedded PNG or a pixmap too large to allocate throws std::logic_error: both are
// contradictions in the compiled-in tables.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "quillframe-core/color.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/layout.h"
#include "quillframe-core/pixmap.h"

namespace quillframe_core::raster {

struct Size {
  float w = 0.0f;
  float h = 0.0f;
};

class RasterSource {
 public:
  virtual ~RasterSource() = default;
  // The logical size.
  virtual Size size() const = 0;
  // The raster at a device scale; valid until the next call on this raster.
  virtual const draw::Pixmap& faceplate(float scale) = 0;
  // The image a worker may make at `scale` (with `make`) ahead of a first draw there;
  // none when the raster holds that scale already or makes nothing ahead.
  virtual const layout::Image* to_make(float /*scale*/) { return nullptr; }
  // Takes a result that `make` gave for `to_make`'s image at `scale`.
  virtual void adopt(float /*scale*/, draw::Pixmap /*pixmap*/) {}
};

// What the faceplate and page rasters show without an image: opaque dark grey.
inline constexpr draw::Color PAGE_FILL = draw::Color::rgba8(32, 32, 36);
// What a skin frame shows without one: nothing.
inline constexpr draw::Color FRAME_FILL = {0.0f, 0.0f, 0.0f, 0.0f};

// The PNG data of a variant: compiled in, or shared from the asset store.
class Bytes {
 public:
  static Bytes of_static(std::span<const std::uint8_t> png) { return Bytes(png); }
  static Bytes of_shared(std::shared_ptr<const std::vector<std::uint8_t>> png) {
    return Bytes(std::move(png));
  }
  std::span<const std::uint8_t> data() const;

 private:
  explicit Bytes(std::span<const std::uint8_t> s) : bytes_(s) {}
  explicit Bytes(std::shared_ptr<const std::vector<std::uint8_t>> s) : bytes_(std::move(s)) {}
  std::variant<std::span<const std::uint8_t>, std::shared_ptr<const std::vector<std::uint8_t>>>
      bytes_;
};

// The variant for a device scale: the smallest scale at or above it, else the largest
// below it; ties keep the earlier. None for an empty list.
std::optional<std::size_t> choose_variant(std::span<const layout::ImageVariant> variants,
                                          float scale);

// An embedded image made at a device scale as `EmbeddedRaster::faceplate` makes it, with
// only `area` (logical units) resampled when given. Touches no editor state, so any thread
// may call it; none for a named image, one without variants or a PNG that won't decode
// (the editor thread then makes it and reports), and soon after `stop` is set.
std::optional<draw::Pixmap> make(const layout::Image& image, float scale,
                                 std::optional<geom::Rect> area, const std::atomic<bool>& stop);

class EmbeddedRaster final : public RasterSource {
 public:
  // `image` is static data and outlives the raster. With an `area` (logical units) only
  // the pixels under it are resampled; the rest of a resampled result stays transparent.
  EmbeddedRaster(const layout::Image& image, draw::Color fill,
                 std::optional<geom::Rect> area = std::nullopt);

  Size size() const override { return {image_->width, image_->height}; }
  const draw::Pixmap& faceplate(float scale) override;
  // A result made ahead joins the cache (three newest kept); a named image is only made
  // when asked for.
  const layout::Image* to_make(float scale) override;
  void adopt(float scale, draw::Pixmap pixmap) override;
  // Requests the asset behind the variant chosen for a scale; nothing for embedded images.
  void want(float scale);

  // Whether the newest result stands in for an image not yet available; false before
  // the first result.
  bool provisional() const { return !cache_.empty() && cache_.back().provisional; }

  // How many PNGs this raster has decoded: what a cache miss costs.
  std::uint64_t decodes() const { return decodes_; }

 private:
  struct Entry {
    draw::Pixmap pixmap;
    float scale;
    bool provisional;
    std::uint64_t generation;
  };

  draw::Pixmap produce(float scale, bool& provisional);
  const Entry* cached(float scale);
  void keep(draw::Pixmap pixmap, float scale, bool provisional, std::uint64_t generation);

  std::vector<Entry> cache_;  // oldest first, at most three
  const layout::Image* image_;
  draw::Color fill_;
  std::optional<geom::Rect> area_;
  std::uint64_t decodes_ = 0;
};

// The frame rasters of one skin, shared by every sprite widget that draws it.
class SkinRaster {
 public:
  explicit SkinRaster(const layout::Skin& skin);

  const layout::Skin& skin() const { return *skin_; }
  std::size_t frame_count() const { return frames_.size(); }

  // A draw's hold on the frames, prepared for one device scale. Only one exists at a time.
  class Lease {
   public:
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    float scale() const { return scale_; }
    // A frame at the prepared scale; valid until the next call for the same frame.
    const draw::Pixmap& frame(std::size_t index);
    // Draws a frame at its own logical size with its top-left at `origin` (logical units)
    // under `base`: source-over, bilinear, opacity 1.
    void draw(draw::PixmapView target, std::size_t index, geom::Point origin,
              const geom::Transform& base);

   private:
    friend class SkinRaster;
    Lease(SkinRaster& raster, float scale) : raster_(raster), scale_(scale) {}
    SkinRaster& raster_;
    float scale_;
  };

  // Takes the frames for a draw under a base transform: its device scale is the length
  // of the transform's first row. At a new scale every frame's asset is wanted once.
  // Taking them while a lease is out throws std::logic_error.
  Lease prepare(const geom::Transform& base);

 private:
  std::vector<EmbeddedRaster> frames_;
  std::optional<float> prepared_scale_;
  const layout::Skin* skin_;
  bool in_use_ = false;
};

// One shared SkinRaster per distinct skin (by identity), in order of first use.
class SkinCache {
 public:
  std::shared_ptr<SkinRaster> get(const layout::Skin& skin);

 private:
  std::vector<std::shared_ptr<SkinRaster>> rasters_;
};

}  // namespace quillframe_core::raster
