/*
 * Turns PNG images held at several scales into pixmaps sized for one device scale, and caches them
 * per image. SkinRaster::prepare takes exclusive use of a skin, derives the scale from the
 * transform and asks for assets; the Lease it returns hands out frames through faceplate, which
 * decodes on a cache miss. Embedded images can also be built apart from the cache: to_make tells
 * what is lacking, make builds it from its arguments, adopt stores it. Named assets come from the
 * shared STORE, and a picture made without the wanted one is provisional: it is reused only while
 * the store's generation stays the same.
 */
#include "quillframe-core/raster.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillframe-core/assets.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "stop.h"

namespace quillframe_core::raster {

namespace {

using assets::STORE;
using layout::ImageSource;
using layout::ImageVariant;

using detail::stop;

std::string scale_text(float scale) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, scale);
  return ec == std::errc{} ? std::string(buf, end) : std::string("?");
}

// Compares bits, so a NaN scale matches itself; with == it would miss the cache on every call and
// keep would pile up entries for it.
bool same_scale(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// W or H for a logical side at a scale: rounded half away from zero, at least 1, NaN 1.
std::uint32_t device_side(float logical, float scale) {
  return std::max<std::uint32_t>(1, round_to<std::uint32_t>(logical * scale));
}

draw::Pixmap new_pixmap(std::uint32_t w, std::uint32_t h) {
  auto p = draw::Pixmap::create(w, h);
  if (!p) stop("faceplate has non-zero size");
  return std::move(p.value());
}

struct Available {
  float scale;
  Bytes bytes;
  std::string_view label;  // "embedded" or the asset name
};

// Applies the choose_variant rule to the variants at hand. The order is kept, so the index
// returned is valid for the list passed in.
std::optional<std::size_t> choose(std::span<const Available> list, float scale) {
  std::vector<ImageVariant> scales;
  scales.reserve(list.size());
  for (const Available& a : list) scales.push_back(ImageVariant{a.scale, {}, {}});
  return choose_variant(scales, scale);
}

geom::PixelRect resampled_area(const std::optional<geom::Rect>& area, float scale, std::uint32_t w,
                               std::uint32_t h) {
  const geom::PixelRect whole{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  return area ? area->to_physical(scale) : whole;
}

}  // namespace

// Touches neither STORE nor a cache. The flag parameter hides detail::stop here, so a named image,
// an empty variant list, a bad PNG or a raised flag gives nullopt and not that exception.
std::optional<draw::Pixmap> make(const layout::Image& image, float scale,
                                 std::optional<geom::Rect> area, const std::atomic<bool>& stop) {
  if (image.source == ImageSource::Named) return std::nullopt;
  const auto chosen = choose_variant(image.variants, scale);
  if (!chosen) return std::nullopt;
  auto decoded = draw::Pixmap::decode_png(image.variants[*chosen].png, &stop);
  if (!decoded) return std::nullopt;
  const std::uint32_t w = device_side(image.width, scale);
  const std::uint32_t h = device_side(image.height, scale);
  // An exact size match needs no resampling, and then the area is not applied.
  if (decoded->width() == w && decoded->height() == h) return std::move(decoded).value();
  auto out = draw::Pixmap::create(w, h);
  if (!out) return std::nullopt;
  // In bands, so that a stop is seen within a few milliseconds.
  const geom::PixelRect part = resampled_area(area, scale, w, h);
  // About 65536 pixels a band: a part 1000 wide gives 65 rows, one wider than 65536 gives 1. The
  // inner max keeps an empty part from dividing by zero.
  const std::int32_t band = std::max<std::int32_t>(1, 65536 / std::max<std::int32_t>(part.w, 1));
  for (std::int32_t y = part.y; y < part.y + part.h; y += band) {
    if (stop.load(std::memory_order_relaxed)) return std::nullopt;
    draw::resample_area(out->view(), decoded->view(), {part.x, y, part.w, std::min(band, part.y + part.h - y)});
  }
  return std::move(out).value();
}

// The span does not own the bytes: for the shared form it is valid only while some owner keeps the
// vector alive. A null pointer gives an empty span.
std::span<const std::uint8_t> Bytes::data() const {
  if (const auto* s = std::get_if<std::span<const std::uint8_t>>(&bytes_)) return *s;
  const auto& shared = std::get<std::shared_ptr<const std::vector<std::uint8_t>>>(bytes_);
  return shared ? std::span<const std::uint8_t>(*shared) : std::span<const std::uint8_t>{};
}

// The smallest scale at or above the wanted one wins, otherwise the largest below, so shrinking is
// preferred to enlarging: from 1, 2 and 3, a wanted 1.5 gives 2 and a wanted 4 gives 3. Strict
// comparisons keep the first of equal scales. A NaN variant is passed over, and a NaN wanted scale
// gives nullopt.
std::optional<std::size_t> choose_variant(std::span<const ImageVariant> variants, float scale) {
  std::optional<std::size_t> above;
  std::optional<std::size_t> below;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const float v = variants[i].scale;
    if (v >= scale) {
      if (!above || v < variants[*above].scale) above = i;
    } else if (v < scale) {
      if (!below || v > variants[*below].scale) below = i;
    }
  }
  return above ? above : below;
}

// Keeps a pointer to the image, which must outlive this object.
EmbeddedRaster::EmbeddedRaster(const layout::Image& image, draw::Color fill,
                               std::optional<geom::Rect> area)
    : image_(&image), fill_(fill), area_(area) {}

void EmbeddedRaster::want(float scale) {
  if (image_->source != ImageSource::Named) return;
  const auto chosen = choose_variant(image_->variants, scale);
  if (!chosen) return;
  const std::string_view name = image_->variants[*chosen].asset;
  if (!STORE.lookup(name)) STORE.request(name);
}

// The cache runs from least to most recently used. A hit moves to the back, so keep drops the
// front. The pointer leads into cache_, so a later cached or keep call may invalidate it.
const EmbeddedRaster::Entry* EmbeddedRaster::cached(float scale) {
  const std::uint64_t generation = STORE.generation();
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    const Entry& e = cache_[i];
    if (same_scale(e.scale, scale) && (!e.provisional || e.generation == generation)) {
      if (i + 1 != cache_.size()) {
        Entry hit = std::move(cache_[i]);
        cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(i));
        cache_.push_back(std::move(hit));
      }
      return &cache_.back();
    }
  }
  return nullptr;
}

void EmbeddedRaster::keep(draw::Pixmap pixmap, float scale, bool provisional,
                          std::uint64_t generation) {
  // Removes a stale provisional entry too, so there is one entry for each scale.
  std::erase_if(cache_, [&](const Entry& e) { return same_scale(e.scale, scale); });
  cache_.push_back(Entry{std::move(pixmap), scale, provisional, generation});
  // The current scale and the two steps either side of it.
  if (cache_.size() > 3) cache_.erase(cache_.begin());
}

// The reference leads into the cache: use it before the next call that looks up or stores a scale.
const draw::Pixmap& EmbeddedRaster::faceplate(float scale) {
  if (const Entry* hit = cached(scale)) return hit->pixmap;
  // Read before produce: if an asset arrives meanwhile, the entry carries the older generation and
  // is made again. Read afterwards, the number would make an outdated picture look current.
  const std::uint64_t generation = STORE.generation();
  bool provisional = false;
  draw::Pixmap pixmap = produce(scale, provisional);
  keep(std::move(pixmap), scale, provisional, generation);
  return cache_.back().pixmap;
}

// A hit found here also counts as a use and moves to the back of the cache.
const layout::Image* EmbeddedRaster::to_make(float scale) {
  if (image_->source == ImageSource::Named || image_->variants.empty() || cached(scale)) return nullptr;
  return image_;
}

// A pixmap of the wrong size, such as one made for another scale, is dropped without a message,
// and faceplate then makes its own.
void EmbeddedRaster::adopt(float scale, draw::Pixmap pixmap) {
  if (pixmap.width() != device_side(image_->width, scale) ||
      pixmap.height() != device_side(image_->height, scale)) {
    return;
  }
  keep(std::move(pixmap), scale, false, STORE.generation());
}

// Tries the best variant available and falls back on the next best when one does not decode. With
// 1 and 2 loaded, a wanted 1.5 and an unreadable 2, the result comes from 1.
draw::Pixmap EmbeddedRaster::produce(float scale, bool& provisional) {
  const std::uint32_t w = device_side(image_->width, scale);
  const std::uint32_t h = device_side(image_->height, scale);
  const bool named = image_->source == ImageSource::Named;

  if (named) {
    if (const auto preferred = choose_variant(image_->variants, scale)) {
      const std::string_view name = image_->variants[*preferred].asset;
      // The mark is set even if another variant can stand in, so that the picture is made again
      // once the store changes.
      if (!STORE.lookup(name)) {
        STORE.request(name);
        provisional = true;
      }
    }
  }

  std::vector<Available> available;
  for (const ImageVariant& v : image_->variants) {
    if (!named) {
      available.push_back({v.scale, Bytes::of_static(v.png), "embedded"});
    } else if (auto bytes = STORE.lookup(v.asset)) {
      available.push_back({v.scale, Bytes::of_shared(std::move(bytes)), v.asset});
    }
  }

  while (const auto chosen = choose(available, scale)) {
    const Available& a = available[*chosen];
    auto decoded = draw::Pixmap::decode_png(a.bytes.data());
    if (!decoded) {
      // Embedded bytes have no loader that could replace them, so a bad PNG throws instead of
      // falling back.
      if (!named) {
        stop("faceplate PNG for scale " + scale_text(a.scale) + " (" + std::string(a.label) +
             ") is corrupt: " + decoded.error());
      }
      // A named asset that does not decode counts as unavailable; the loader may mend it.
      if (STORE.first_report_of_bad(a.label)) {
        std::fputs(("asset \"" + std::string(a.label) + "\" is not a readable PNG: " +
                    decoded.error() + "\n")
                       .c_str(),
                   stderr);
      }
      provisional = true;
      // Shortens the list on each failure, which ends the loop. It must follow the last use of a,
      // which refers into this vector.
      available.erase(available.begin() + static_cast<std::ptrdiff_t>(*chosen));
      continue;
    }
    ++decodes_;
    draw::Pixmap& src = decoded.value();
    if (src.width() == w && src.height() == h) return std::move(src);
    draw::Pixmap out = new_pixmap(w, h);
    draw::resample_area(out.view(), src.view(), resampled_area(area_, scale, w, h));
    return out;
  }

  // Reached when no variant could be used: the caller still gets a pixmap of the right size, plain
  // or filled.
  provisional = true;
  draw::Pixmap out = new_pixmap(w, h);
  if (fill_.a > 0.0f) {
    if (const auto rect = draw::Path::rect({0, 0, static_cast<float>(w), static_cast<float>(h)})) {
      draw::Paint paint;
      paint.color = fill_;
      paint.blend = draw::Blend::Source;
      paint.anti_alias = false;
      draw::fill_path(out.view(), *rect, paint, geom::Transform{});
    }
  }
  return out;
}

SkinRaster::SkinRaster(const layout::Skin& skin) : skin_(&skin) {
  frames_.reserve(skin.frames.size());
  for (const layout::Image& frame : skin.frames) frames_.emplace_back(frame, FRAME_FILL);
}

// Throws if an earlier lease is still alive. Assets are requested only when the scale changes, not
// on every draw.
SkinRaster::Lease SkinRaster::prepare(const geom::Transform& base) {
  if (in_use_) stop("skin raster \"" + std::string(skin_->name) + "\" is already in use");
  in_use_ = true;
  // The length of the matrix row that yields x, so a rotation does not alter the scale: a = 1.2
  // and c = 1.6 give 2.
  const float scale = std::sqrt(base.a * base.a + base.c * base.c);
  if (!prepared_scale_ || !same_scale(*prepared_scale_, scale)) {
    prepared_scale_ = scale;
    for (EmbeddedRaster& f : frames_) f.want(scale);
  }
  return Lease(*this, scale);
}

SkinRaster::Lease::~Lease() { raster_.in_use_ = false; }

// An index past the last frame throws std::out_of_range.
const draw::Pixmap& SkinRaster::Lease::frame(std::size_t index) {
  return raster_.frames_.at(index).faceplate(scale_);
}

void SkinRaster::Lease::draw(draw::PixmapView target, std::size_t index, geom::Point origin,
                             const geom::Transform& base) {
  const draw::Pixmap& pixmap = frame(index);
  // base, then a move to the origin, then 1 / scale: device pixels of the frame to logical.
  const float k = 1.0f / scale_;
  const geom::Transform t{base.a * k,
                          base.b * k,
                          base.c * k,
                          base.d * k,
                          base.a * origin.x + base.c * origin.y + base.e,
                          base.b * origin.x + base.d * origin.y + base.f};
  draw::draw_pixmap(target, 0, 0, pixmap.view(), {}, t);
}

// Matches skins by address, not content, so a skin must stay where it is. Callers with the same
// skin share one raster, and thus its single lease.
std::shared_ptr<SkinRaster> SkinCache::get(const layout::Skin& skin) {
  for (const auto& r : rasters_) {
    if (&r->skin() == &skin) return r;
  }
  rasters_.push_back(std::make_shared<SkinRaster>(skin));
  return rasters_.back();
}

}  // namespace quillframe_core::raster
