/*
 * Keeps a frame up to date by recomposing only its damaged rectangles, from the faceplate up
 * through page crops, controls, badge and overlays. Changes of scale, page, badge or overlay
 * record damage; render() merges it, cuts the crops it lacks, composes each rectangle and hands
 * back the list. Work for another scale can be done ahead: step() lists the images, Step::make()
 * rasterises them, adopt() stores the results and set_scale() puts the matching crops to use. The
 * layout is held by pointer throughout, so it must outlive the compositor and its steps.
 */
#include "quillframe-core/compositor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "quillframe-core/assets.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/num.h"
#include "quillframe-core/pixel_text.h"
#include "quillframe-core/shapes.h"
#include "stop.h"

namespace quillframe_core::compositor {

namespace {

// set_scale() and step() clamp to the same limits, so a crop made ahead for an out-of-range scale
// still matches bit for bit once that scale is set.
constexpr float MIN_SCALE = 0.25f;
constexpr float MAX_SCALE = 8.0f;

constexpr draw::Color BADGE_FILL = draw::Color::rgba8(0, 0, 0, 200);
constexpr draw::Color BADGE_TEXT = draw::Color::rgba8(230, 230, 230);
constexpr float BADGE_CELL = 1.5f;

// The sum is taken in 64 bits, so a rectangle near the int32 limit does not overflow.
std::int64_t right(const PixelRect& r) { return std::int64_t{r.x} + r.w; }
std::int64_t bottom(const PixelRect& r) { return std::int64_t{r.y} + r.h; }

bool empty(const PixelRect& r) { return r.w <= 0 || r.h <= 0; }
bool meets(const PixelRect& a, const PixelRect& b) { return !empty(intersect(a, b)); }
bool inside(const PixelRect& inner, const PixelRect& outer) {
  return intersect(inner, outer) == inner;
}

// The bounding box, saturated to i32.
PixelRect bounding(const PixelRect& a, const PixelRect& b) {
  const std::int64_t x0 = std::min(a.x, b.x);
  const std::int64_t y0 = std::min(a.y, b.y);
  const std::int64_t x1 = std::max(right(a), right(b));
  const std::int64_t y1 = std::max(bottom(a), bottom(b));
  // A side can exceed int32 although both corners fit: x from -2,000,000,000 to 2,000,000,000 is
  // 4,000,000,000 wide and is cut to 2,147,483,647.
  const auto side = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, INT32_MAX));
  };
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), side(x1 - x0),
          side(y1 - y0)};
}

// Scales made ahead match only the very scale asked for.
bool same_scale(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// A side never falls to zero: 1 unit at scale 0.25 rounds to 0 and is raised to 1 pixel. The frame
// and the regions both use this, so they agree on the frame's size.
std::uint32_t frame_side(float logical, float scale) {
  return std::max<std::uint32_t>(1, round_to<std::uint32_t>(logical * scale));
}

// Where a buffer's first pixel lies in the frame; the default suits a buffer that starts at the
// frame's corner.
struct Origin {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Copies the pixels of `area` (frame coordinates) between two buffers whose top-left
// pixels lie at `from_at` and `to_at` of the frame; `area` lies inside both.
void copy_rows(std::span<const std::uint8_t> from, std::uint32_t from_width, Origin from_at,
               std::span<std::uint8_t> to, std::uint32_t to_width, Origin to_at,
               const PixelRect& area) {
  const std::size_t row_bytes = std::size_t(area.w) * 4;
  for (std::int32_t y = area.y; y < area.y + area.h; ++y) {
    // Frame coordinates become buffer offsets by subtracting the origin: with a 50-pixel-wide
    // buffer at (10, 20), pixel (12, 21) is at (1 * 50 + 2) * 4 = byte 208.
    const std::size_t src = (std::size_t(y - from_at.y) * from_width + std::size_t(area.x - from_at.x)) * 4;
    const std::size_t dst = (std::size_t(y - to_at.y) * to_width + std::size_t(area.x - to_at.x)) * 4;
    std::memcpy(to.data() + dst, from.data() + src, row_bytes);
  }
}

}  // namespace

// Every group starts on page 0 with no crops cut. The frame size must be set before damage_all(),
// because damage is clipped to it.
Compositor::Compositor(const layout::Layout& layout,
                       std::vector<std::unique_ptr<widget::Widget>> widgets)
    : widgets_(std::move(widgets)),
      shown_(layout.page_groups.size(), 0),
      regions_(layout.page_groups.size()),
      crops_(layout.page_groups.size()),
      layout_(&layout) {
  for (std::size_t g = 0; g < layout.page_groups.size(); ++g) {
    crops_[g].resize(layout.page_groups[g].pages.size());
  }
  frame_ = {frame_side(layout.w, 1.0f), frame_side(layout.h, 1.0f)};
  compute_regions();
  damage_all();
}

// Widgets are looked up by control id, so the vector must follow the ids as well as match their
// count.
Compositor Compositor::with_widgets(const layout::Layout& layout,
                                    std::vector<std::unique_ptr<widget::Widget>> widgets) {
  if (widgets.size() != layout.controls.size()) detail::stop("one widget per control is required");
  return Compositor(layout, std::move(widgets));
}

void Compositor::compute_regions() {
  for (std::size_t g = 0; g < regions_.size(); ++g) regions_[g] = region_at(g, scale_);
}

void Compositor::set_scale(float scale) {
  // NaN would pass through clamp, so it is replaced by 1 first.
  scale_ = std::isnan(scale) ? 1.0f : std::clamp(scale, MIN_SCALE, MAX_SCALE);
  // Crops fit one scale only. Those not replaced below are cut again by the next render.
  for (auto& pages : crops_) {
    for (auto& crop : pages) crop.reset();
  }
  for (AheadCrop& a : ahead_) {
    // A crop made ahead for a page that has since been hidden is not used.
    if (a.crop && a.page == shown_[a.group] && same_scale(a.scale, scale_)) {
      crops_[a.group][a.page] = std::move(a.crop);
    }
  }
  // Entries for this scale are dropped whether used or not; those for other scales stay for a
  // later change.
  std::erase_if(ahead_, [&](const AheadCrop& a) { return same_scale(a.scale, scale_); });
  frame_ = {frame_side(layout_->w, scale_), frame_side(layout_->h, scale_)};
  compute_regions();
  damage_all();
}

// Clips to the frame and keeps the list free of rectangles that lie within another: a covered
// newcomer is dropped, and older ones it covers are removed. Partial overlaps stay. On a 100 x 100
// frame, {90, 90, 20, 20} is stored as {90, 90, 10, 10}.
void Compositor::damage(PixelRect r) {
  const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(r.y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(right(r), frame_.width);
  const std::int64_t y1 = std::min<std::int64_t>(bottom(r), frame_.height);
  if (x1 <= x0 || y1 <= y0) return;
  const PixelRect clipped{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                          static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)};
  for (const PixelRect& d : damage_) {
    if (inside(clipped, d)) return;
  }
  std::erase_if(damage_, [&](const PixelRect& d) { return inside(d, clipped); });
  damage_.push_back(clipped);
}

void Compositor::damage_all() {
  damage_.clear();
  damage({0, 0, static_cast<std::int32_t>(frame_.width), static_cast<std::int32_t>(frame_.height)});
}

// Skips a control that a single opaque overlay hides completely. Nothing is lost by this, since
// removing the overlay damages its whole rectangle and so redraws the control. Two overlays that
// cover it only between them do not count.
void Compositor::damage_control(layout::ControlId id) {
  const layout::Control& control = layout_->controls[id.value];
  // A control of a page not shown has no pixels; showing its page damages the region.
  if (!control.shown_with(shown_)) return;
  const PixelRect r = device(control.rect);
  const auto hides = [&](const std::unique_ptr<Overlay>& o) {
    if (!o) return false;
    const auto opaque = o->opaque();
    if (!opaque) return false;
    // A cover of {10, 10, 100, 50} shrinks to {11, 11, 98, 48} before the test.
    PixelRect cover = device(*opaque);
    // The edge pixels of an opaque panel are anti-aliased: what lies under them shows.
    if (cover.w > 2 && cover.h > 2) cover = {cover.x + 1, cover.y + 1, cover.w - 2, cover.h - 2};
    return inside(r, cover);
  };
  if (std::any_of(overlays_.begin(), overlays_.end(), hides) || hides(top_)) return;
  damage(r);
}

// A fingerprint for comparing the damage at two moments. The factor 31 makes the order of the
// rectangles count; equal marks make equal lists likely but do not prove them.
DamageMark Compositor::damage_mark() const {
  std::uint64_t mark = 0;
  for (const PixelRect& r : damage_) {
    const auto sx = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.x));
    const auto sy = static_cast<std::uint64_t>(static_cast<std::int64_t>(r.y));
    const auto w = std::uint64_t{static_cast<std::uint32_t>(r.w)};
    const auto h = std::uint64_t{static_cast<std::uint32_t>(r.h)};
    mark = mark * 31 + (sx ^ (sy << 16) ^ (w << 32) ^ (h << 48));
  }
  return {damage_.size(), mark};
}

void Compositor::push_overlay(std::unique_ptr<Overlay> overlay) {
  if (!overlay) return;
  damage(device(overlay->rect()));
  overlays_.push_back(std::move(overlay));
}

void Compositor::pop_overlay() {
  if (overlays_.empty()) return;
  // The rectangle must be read before the overlay is destroyed.
  damage(device(overlays_.back()->rect()));
  overlays_.pop_back();
}

// Both the old and the new areas are damaged, so what an outgoing overlay covered is repainted.
void Compositor::set_overlays(std::vector<std::unique_ptr<Overlay>> overlays) {
  for (const auto& o : overlays_) damage(device(o->rect()));
  // Null entries go first, because the loops here and in prepare() and compose() dereference each
  // overlay.
  std::erase(overlays, nullptr);
  overlays_ = std::move(overlays);
  for (const auto& o : overlays_) damage(device(o->rect()));
}

// The top overlay is painted after the stacked ones. Passing null removes it.
void Compositor::set_top(std::unique_ptr<Overlay> overlay) {
  if (top_) damage(device(top_->rect()));
  top_ = std::move(overlay);
  if (top_) damage(device(top_->rect()));
}

std::optional<geom::Rect> Compositor::badge_rect() const {
  if (!badge_) return std::nullopt;
  const std::size_t n = text::char_count(*badge_);
  // Each character takes four cells, less the gap after the last, plus 3 units of padding on
  // either side: three characters give 6 + 11 * 1.5 = 22.5. Empty text is handled apart, as the
  // formula would subtract a gap that is not there.
  const float w = n == 0 ? 6.0f : 6.0f + (4.0f * static_cast<float>(n) - 1.0f) * BADGE_CELL;
  return geom::Rect{4.0f, layout_->h - 17.5f, w, 13.5f};
}

void Compositor::set_badge(std::optional<std::string> text) {
  if (text == badge_) return;
  // The rectangle's width depends on the text, so it is damaged once with the old text and once
  // with the new.
  if (const auto r = badge_rect()) damage(device(*r));
  badge_ = std::move(text);
  if (const auto r = badge_rect()) damage(device(*r));
}

// The group must be a valid index; only the page is checked. Crops of the other pages are kept, so
// going back to one needs no new cut while the scale holds.
void Compositor::show_page(std::uint16_t group, std::uint16_t page) {
  const layout::PageGroup& g = layout_->page_groups[group];
  if (page >= g.pages.size()) {
    detail::stop("page group " + std::string(g.name) + " has no page " + std::to_string(page));
  }
  if (shown_[group] == page) return;
  shown_[group] = page;
  damage(device(g.region));
}

// Answers from the damage as it stands. prepare() may widen that by merging, so a control reported
// false before it can still be drawn.
bool Compositor::will_draw(layout::ControlId id) const {
  const layout::Control& c = layout_->controls[id.value];
  if (!c.shown_with(shown_)) return false;
  const PixelRect r = device(c.rect);
  return std::any_of(damage_.begin(), damage_.end(), [&](const PixelRect& d) { return meets(r, d); });
}

// Settles the damage before a render: first it drops outdated provisional crops, then it joins
// rectangles that lie under the same overlay.
void Compositor::prepare() {
  const std::uint64_t generation = assets::STORE.generation();
  for (std::size_t g = 0; g < crops_.size(); ++g) {
    for (std::size_t p = 0; p < crops_[g].size(); ++p) {
      auto& crop = crops_[g][p];
      // A provisional crop is worth cutting again only once the asset store's generation has moved
      // on from the one recorded with it.
      if (!crop || !crop->provisional || crop->generation == generation) continue;
      crop.reset();
      // A hidden page's crop is just dropped; it has no pixels on the frame to repaint.
      if (p == shown_[g] && regions_[g]) damage(*regions_[g]);
    }
  }

  // compose() draws an overlay again for each rectangle it meets, so joining those rectangles
  // saves repeated overlay drawing.
  if ((overlays_.empty() && !top_) || damage_.size() < 2) return;
  // A joined box may reach another overlay, so the passes repeat until nothing merges. Each merge
  // replaces at least two rectangles with at most one, so the loop ends.
  for (bool merged = true; merged && damage_.size() > 1;) {
    merged = false;
    const auto merge_under = [&](const Overlay& o) {
      const PixelRect area = device(o.rect());
      std::optional<PixelRect> box;
      std::size_t count = 0;
      for (const PixelRect& d : damage_) {
        if (!meets(d, area)) continue;
        // Rectangles {0, 0, 10, 10} and {30, 0, 10, 10} under one overlay become {0, 0, 40, 10},
        // including the gap between them.
        box = box ? bounding(*box, d) : d;
        ++count;
      }
      if (count < 2) return;
      std::erase_if(damage_, [&](const PixelRect& d) { return meets(d, area); });
      // Going through damage() also removes rectangles outside the overlay that the box now
      // covers.
      damage(*box);
      merged = true;
    };
    for (const auto& o : overlays_) merge_under(*o);
    if (top_) merge_under(*top_);
  }
}

namespace {

// The region of a page raster's pixmap, to paste over the faceplate.
Crop crop_of(const draw::Pixmap& pixmap, const PixelRect& region, bool provisional,
             std::uint64_t generation) {
  Crop crop;
  crop.provisional = provisional;
  crop.generation = generation;
  crop.width = static_cast<std::uint32_t>(region.w);
  crop.height = static_cast<std::uint32_t>(region.h);
  crop.pixels.assign(std::size_t{crop.width} * crop.height * 4, 0);
  // A page image smaller than the frame leaves the rest of the crop transparent.
  const PixelRect available = intersect(
      region, {0, 0, static_cast<std::int32_t>(pixmap.width()), static_cast<std::int32_t>(pixmap.height())});
  if (!empty(available)) {
    copy_rows(pixmap.bytes(), pixmap.width(), {}, crop.pixels, crop.width, {region.x, region.y},
              available);
  }
  return crop;
}

}  // namespace

void Compositor::cut_crop(std::size_t g) {
  const layout::PageGroup& group = layout_->page_groups[g];
  // The hidden pages are asked for at this scale as well, not just the shown one.
  for (const layout::Image& page : group.pages) {
    raster::EmbeddedRaster(page, raster::PAGE_FILL).want(scale_);
  }
  // render() needs a crop for every group's shown page, so each region must keep at least one
  // pixel on the frame at the current scale.
  if (!regions_[g]) detail::stop("a page group's region is on the faceplate");
  raster::EmbeddedRaster source(group.pages[shown_[g]], raster::PAGE_FILL, group.region);
  const draw::Pixmap& pixmap = source.faceplate(scale_);
  // The generation stored here is what prepare() compares later to decide whether a provisional
  // crop is due for another cut.
  crops_[g][shown_[g]] = crop_of(pixmap, *regions_[g], source.provisional(), assets::STORE.generation());
}

// Takes the scale as an argument so that step() can ask about one not yet set. A crop made ahead
// then has exactly the size that compute_regions() finds when that scale is set, and compose()
// relies on this to address its rows.
std::optional<PixelRect> Compositor::region_at(std::size_t g, float scale) const {
  const PixelRect frame{0, 0, static_cast<std::int32_t>(frame_side(layout_->w, scale)),
                        static_cast<std::int32_t>(frame_side(layout_->h, scale))};
  const PixelRect r = intersect(layout_->page_groups[g].region.to_physical(scale), frame);
  return empty(r) ? std::nullopt : std::optional<PixelRect>(r);
}

// Collects what is still to be made for a scale without rasterising anything; an empty result
// means there is nothing to do. Only the shown pages are listed.
std::optional<Step> Compositor::step(raster::RasterSource& raster, float scale) {
  if (std::isnan(scale)) return std::nullopt;
  scale = std::clamp(scale, MIN_SCALE, MAX_SCALE);
  Step step;
  step.scale_ = scale;
  step.face_image_ = raster.to_make(scale);
  for (std::size_t g = 0; g < crops_.size(); ++g) {
    const auto region = region_at(g, scale);
    if (!region) continue;
    const bool ready = std::any_of(ahead_.begin(), ahead_.end(), [&](const AheadCrop& a) {
      return a.group == g && a.page == shown_[g] && same_scale(a.scale, scale);
    });
    const layout::PageGroup& group = layout_->page_groups[g];
    const layout::Image& image = group.pages[shown_[g]];
    // Named pages wait for their assets: the render cuts them.
    if (ready || image.source == layout::ImageSource::Named) continue;
    step.pages_.push_back({g, shown_[g], &image, group.region, *region, std::nullopt});
  }
  if (!step.face_image_ && step.pages_.empty()) return std::nullopt;
  return step;
}

// Rasterises the listed images. If any of them yields nothing, made_ stays false and adopt()
// ignores the whole step, including parts already finished.
void Step::make(const std::atomic<bool>& stop) {
  if (face_image_) {
    face_ = raster::make(*face_image_, scale_, std::nullopt, stop);
    if (!face_) return;
  }
  for (Page& p : pages_) {
    const auto pixmap = raster::make(*p.image, scale_, p.area, stop);
    if (!pixmap) return;
    // The generation is only a placeholder here: adopt() fills it in, so this function does not
    // touch the asset store.
    p.crop = crop_of(*pixmap, p.region, false, 0);
  }
  made_ = true;
}

void Compositor::adopt(Step step, raster::RasterSource& raster) {
  if (!step.made_) return;
  if (step.face_) raster.adopt(step.scale_, std::move(*step.face_));
  for (Step::Page& p : step.pages_) {
    const auto same = [&](const AheadCrop& a) { return a.group == p.group && same_scale(a.scale, step.scale_); };
    // A newer crop replaces the one held for the same group and scale.
    std::erase_if(ahead_, same);
    // Two scales ahead per group at most; crops of pages no longer shown are of no use.
    std::erase_if(ahead_, [&](const AheadCrop& a) { return a.page != shown_[a.group]; });
    const auto of_group = [&](const AheadCrop& a) { return a.group == p.group; };
    if (std::count_if(ahead_.begin(), ahead_.end(), of_group) >= 2) {
      // New entries go to the back, so the first of the group is its oldest: with 1.25 and 1.5
      // held, adding 2.0 drops 1.25.
      ahead_.erase(std::find_if(ahead_.begin(), ahead_.end(), of_group));
    }
    p.crop->generation = assets::STORE.generation();
    // The page may have changed since step() ran. Such a crop is still stored, but set_scale()
    // takes it only if its page is shown again by then.
    ahead_.push_back({step.scale_, p.group, p.page, std::move(p.crop)});
  }
}

// Writes only the damaged rectangles, so the target must still hold the previous render's pixels
// everywhere else. The returned list is a member that the next call overwrites.
const std::vector<PixelRect>& Compositor::render(draw::PixmapView target,
                                                 raster::RasterSource& raster,
                                                 std::span<const widget::ControlState> states) {
  if (target.width() != frame_.width || target.height() != frame_.height) {
    detail::stop("render target must match Compositor::frame_size()");
  }
  if (states.size() != widgets_.size()) detail::stop("one state per control");
  drawn_.clear();
  // This comes before the test for empty damage because a dropped provisional crop can add some.
  prepare();
  if (damage_.empty()) return drawn_;

  // Crops are cut for all groups, even those the damage does not touch.
  for (std::size_t g = 0; g < crops_.size(); ++g) {
    if (!crops_[g][shown_[g]]) cut_crop(g);
  }

  // A raster larger than the frame is accepted and its excess ignored; a smaller one would make
  // the row copies read past its edge.
  const draw::Pixmap& faceplate = raster.faceplate(scale_);
  if (faceplate.width() < frame_.width || faceplate.height() < frame_.height) {
    detail::stop("the faceplate raster must cover Compositor::frame_size()");
  }

  drawn_ = std::move(damage_);
  damage_.clear();
  for (const PixelRect& d : drawn_) compose(d, faceplate, states, target);
  return drawn_;
}

void Compositor::compose(const PixelRect& d, const draw::Pixmap& faceplate,
                         std::span<const widget::ControlState> states, draw::PixmapView target) {
  const PixelRect frame{0, 0, static_cast<std::int32_t>(frame_.width),
                        static_cast<std::int32_t>(frame_.height)};
  // One extra pixel is composed on each side where the frame allows: {10, 10, 20, 20} becomes {9,
  // 9, 22, 22}. Only the original rectangle is copied out at the end.
  const PixelRect work = intersect({d.x - 1, d.y - 1, d.w + 2, d.h + 2}, frame);
  if (empty(work)) detail::stop("damage is on the frame");
  // The buffer holds whole rows of the frame: the rasteriser picks its coverage method per
  // row from every edge of a shape clipped to the buffer, so a buffer narrower than the
  // frame can shade a row's edges differently. Only the work area's columns are filled.
  const Origin at{0, work.y};
  const std::uint32_t rw = frame_.width;
  const auto rh = static_cast<std::uint32_t>(work.h);
  // A whole frame has no border to grow: composed in the target, it spares clearing and
  // copying the largest buffer.
  const bool whole = d == frame;
  // For an 800-pixel-wide frame and 22 rows of work this is 800 * 22 * 4 = 70,400 bytes, however
  // narrow the damage.
  const std::size_t bytes = std::size_t{rw} * rh * 4;
  // The buffer only grows, so a large area after a small one is not cleared first.
  if (!whole && scratch_.size() < bytes) scratch_.resize(bytes);
  // The scratch buffer may be larger than needed, so just its first part is used.
  const std::span<std::uint8_t> buffer = whole ? target.bytes() : std::span(scratch_).first(bytes);
  auto view = draw::PixmapView::over(buffer, rw, rh);
  if (!view) detail::stop("damage rects are non-empty");
  const draw::PixmapView scratch = *view;

  // The shown pages' crops replace the faceplate where they lie: the faceplate is copied
  // only around them.
  pasted_.clear();
  covered_.clear();
  for (std::size_t g = 0; g < crops_.size(); ++g) {
    if (!regions_[g] || !crops_[g][shown_[g]]) continue;
    if (const PixelRect area = intersect(*regions_[g], work); !empty(area)) {
      pasted_.push_back({g, area});
      covered_.push_back(area);
    }
  }
  // The sweep below fills gaps from left to right and needs the crops ordered by their left edge.
  std::sort(covered_.begin(), covered_.end(), [](const PixelRect& a, const PixelRect& b) { return a.x < b.x; });
  // With work columns 0 to 100 and a crop over 30 to 50, a row copies the faceplate's columns 0 to
  // 30 and 50 to 100.
  for (std::int32_t y = work.y; y < work.y + work.h; ++y) {
    std::int32_t x = work.x;
    for (const PixelRect& c : covered_) {
      if (y < c.y || y >= c.y + c.h) continue;
      if (c.x > x) copy_rows(faceplate.bytes(), faceplate.width(), {}, buffer, rw, at, {x, y, c.x - x, 1});
      // Taking the maximum keeps x from moving back when one crop lies within the span of another.
      x = std::max(x, c.x + c.w);
    }
    if (x < work.x + work.w) {
      copy_rows(faceplate.bytes(), faceplate.width(), {}, buffer, rw, at, {x, y, work.x + work.w - x, 1});
    }
  }
  // Pasting keeps group order, so where regions overlap the later group wins.
  for (const Pasted& p : pasted_) {
    const auto& crop = crops_[p.group][shown_[p.group]];
    copy_rows(crop->pixels, crop->width, {regions_[p.group]->x, regions_[p.group]->y}, buffer, rw, at, p.area);
  }

  // Maps layout units to buffer pixels: at scale 2 with the work starting at row 100, y = 60 lands
  // on row 120 - 100 = 20.
  const geom::Transform t = geom::Transform::scale_translate(
      scale_, -static_cast<float>(at.x), -static_cast<float>(at.y));
  // Controls are painted in layout order, so a later one lies over an earlier one.
  for (const layout::Control& c : layout_->controls) {
    if (!c.shown_with(shown_)) continue;
    const PixelRect area = intersect(device(c.rect), work);
    if (empty(area)) continue;
    // States and widgets are indexed by id, not by the control's place in this loop.
    const widget::ControlState& state = states[c.id.value];
    widget::Widget& w = *widgets_[c.id.value];
    const bool dim = state.dimmed && !w.draws_dimmed();
    if (dim) {
      // What lies beneath must be saved before the widget paints over it, for the blend
      // afterwards.
      saved_.resize(std::size_t(area.w) * std::size_t(area.h) * 4);
      copy_rows(buffer, rw, at, saved_, static_cast<std::uint32_t>(area.w), {area.x, area.y}, area);
    }
    w.draw(scratch, c.rect, t, state);
    if (dim) {
      // 40 % of the control over 60 % of what lay beneath, on premultiplied bytes.
      const std::size_t row_bytes = std::size_t(area.w) * 4;
      for (std::int32_t y = 0; y < area.h; ++y) {
        std::uint8_t* out = buffer.data() +
                            (std::size_t(area.y - at.y + y) * rw + std::size_t(area.x - at.x)) * 4;
        const std::uint8_t* under = saved_.data() + std::size_t(y) * row_bytes;
        for (std::size_t i = 0; i < row_bytes; ++i) {
          // The weights add up to 256 and 128 rounds to nearest: 200 over 100 gives (20,400 +
          // 15,400 + 128) >> 8 = 140. Two bytes of 255 give 255, so nothing overflows.
          out[i] = static_cast<std::uint8_t>((out[i] * 102u + under[i] * 154u + 128u) >> 8);
        }
      }
    }
  }

  // The badge covers the controls but lies under the overlays.
  if (const auto r = badge_rect(); r && meets(device(*r), work)) {
    if (const auto path = draw::Path::rect(*r)) {
      draw::fill_path(scratch, *path, widget::solid(BADGE_FILL), t);
    }
    text::draw(scratch, *badge_, BADGE_TEXT, 7.0f, layout_->h - 14.5f, BADGE_CELL, t);
  }

  // Overlays are painted in list order, so the last one pushed covers the others.
  for (const auto& o : overlays_) {
    if (meets(device(o->rect()), work)) o->draw(scratch, t);
  }
  if (top_ && meets(device(top_->rect()), work)) top_->draw(scratch, t);

  // A whole-frame pass has already drawn into the target. Otherwise only the damaged rectangle
  // leaves the buffer, without its border or the unfilled columns.
  if (!whole) copy_rows(buffer, rw, at, target.bytes(), target.width(), {}, d);
}

}  // namespace quillframe_core::compositor
