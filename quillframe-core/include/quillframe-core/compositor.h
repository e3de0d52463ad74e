#pragma once
// The compositor paints editor frames into a pixmap of device pixels: the faceplate, the
// pages shown in the page groups, every control through its widget, the badge and the
// overlays above them. Callers report damage as device rects; a render redraws only
// those, each from the faceplate up in one reused scratch buffer of whole frame rows, the
// rect grown by a pixel on every side (so anti-aliased edges match a full redraw), a whole
// frame in the target itself, and returns the rects it wrote.
//
// Owned by the editor view; editor (main) thread only. A render allocates when the scratch
// buffer grows, when crops of pages are cut (once per scale) and in the widgets' drawing.
// Contradictions between the tables and the calls (a missing page, a target of the wrong
// size) throw std::logic_error with a developer message.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillframe-core/control_state.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/layout.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-core/raster.h"
#include "quillframe-core/widget.h"

namespace quillframe_core::compositor {

using geom::PixelRect;

// Something drawn above the controls: a panel, a tooltip.
class Overlay {
 public:
  virtual ~Overlay() = default;
  // The logical rect the overlay may paint.
  virtual geom::Rect rect() const = 0;
  virtual void draw(draw::PixmapView target, const geom::Transform& transform) = 0;
  // A logical rect fully covered with opaque paint: controls under it need no redraw.
  virtual std::optional<geom::Rect> opaque() const { return std::nullopt; }
};

// One page group's region for one page at the current scale.
struct Crop {
  bool provisional = false;  // cut from a provisional raster
  std::uint64_t generation = 0;  // of the asset store when cut
  std::vector<std::uint8_t> pixels;  // premultiplied, row-major, the pixmap byte order
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// A summary of the pending damage, to tell whether it changed.
struct DamageMark {
  std::uint64_t count = 0;
  std::uint64_t mark = 0;
  friend bool operator==(const DamageMark&, const DamageMark&) = default;
};

class Compositor;

// What a first render at a scale would decode and cut: the faceplate raster and the shown
// pages' crops. Made by `make` on any thread from the static images alone, then handed
// back to the editor thread's `Compositor::adopt`.
class Step {
 public:
  float scale() const { return scale_; }
  // Stops early (leaving the step unmade) soon after `stop` is set.
  void make(const std::atomic<bool>& stop);
  bool made() const { return made_; }

 private:
  friend class Compositor;
  struct Page {
    std::size_t group;
    std::uint16_t page;
    const layout::Image* image;
    geom::Rect area;
    PixelRect region;
    std::optional<Crop> crop;
  };
  float scale_ = 1.0f;
  const layout::Image* face_image_ = nullptr;
  std::optional<draw::Pixmap> face_;
  std::vector<Page> pages_;
  bool made_ = false;
};

class Compositor {
 public:
  // One widget per control, in table order (else the program stops). Scale 1, page 0 of
  // every group shown, the whole frame damaged.
  static Compositor with_widgets(const layout::Layout& layout,
                                 std::vector<std::unique_ptr<widget::Widget>> widgets);

  FrameSize frame_size() const { return frame_; }
  float scale() const { return scale_; }

  // Clamped to 0.25..8 (NaN gives 1) so the frame stays allocatable; drops every crop and
  // damages the whole frame. Crops made ahead for the scale and the shown pages are taken.
  void set_scale(float scale);

  // What a later `set_scale(scale)` needs made, for a worker (`Step::make`); none when
  // the raster and the shown pages' crops at that scale are ready.
  std::optional<Step> step(raster::RasterSource& raster, float scale);
  // Takes a made step: its faceplate into the raster, its crops for `set_scale` (two
  // scales kept ahead at most). An unmade step is dropped.
  void adopt(Step step, raster::RasterSource& raster);

  // Clipped to the frame; ignored when empty or inside pending damage; replaces pending
  // damage it contains.
  void damage(PixelRect rect);
  void damage_all();
  // The control's device rect, unless its page is not shown or an opaque overlay hides it.
  void damage_control(layout::ControlId id);
  DamageMark damage_mark() const;
  const std::vector<PixelRect>& pending_damage() const { return damage_; }

  // Each damages the device rects of the overlays it adds or removes.
  void push_overlay(std::unique_ptr<Overlay> overlay);
  void pop_overlay();
  void set_overlays(std::vector<std::unique_ptr<Overlay>> overlays);
  void set_top(std::unique_ptr<Overlay> overlay);  // null: no top overlay

  // A short text in the bottom-left corner in the pixel font; none hides it.
  void set_badge(std::optional<std::string> text);

  // A page number not below the group's page count throws std::logic_error.
  void show_page(std::uint16_t group, std::uint16_t page);
  std::span<const std::uint16_t> shown_pages() const { return shown_; }

  // Whether the next render draws the control: it is shown and meets pending damage.
  bool will_draw(layout::ControlId id) const;

  // Drops stale provisional crops (damaging their region when shown) and merges damage
  // under each overlay into one rect.
  void prepare();

  // Draws the pending damage into `target` (frame size) over `raster` (the faceplate)
  // with one state per control. Returns the rects written; none when nothing was damaged.
  const std::vector<PixelRect>& render(draw::PixmapView target, raster::RasterSource& raster,
                                       std::span<const widget::ControlState> states);

 private:
  Compositor(const layout::Layout& layout, std::vector<std::unique_ptr<widget::Widget>> widgets);

  PixelRect device(const geom::Rect& r) const { return r.to_physical(scale_); }
  std::optional<geom::Rect> badge_rect() const;
  void compute_regions();
  void cut_crop(std::size_t group);
  std::optional<PixelRect> region_at(std::size_t group, float scale) const;
  void compose(const PixelRect& d, const draw::Pixmap& faceplate,
               std::span<const widget::ControlState> states, draw::PixmapView target);

  std::vector<std::unique_ptr<widget::Widget>> widgets_;
  std::vector<PixelRect> damage_;
  std::vector<PixelRect> drawn_;
  std::vector<std::uint8_t> scratch_;
  // The page crops that one compose pastes, in group order: their group and the area of
  // the work they cover; and those areas from left to right.
  struct Pasted {
    std::size_t group;
    PixelRect area;
  };
  std::vector<Pasted> pasted_;
  std::vector<PixelRect> covered_;
  std::vector<std::uint8_t> saved_;
  std::vector<std::unique_ptr<Overlay>> overlays_;
  std::vector<std::uint16_t> shown_;
  std::vector<std::optional<PixelRect>> regions_;
  std::vector<std::vector<std::optional<Crop>>> crops_;
  // Crops of the shown pages made ahead for another scale.
  struct AheadCrop {
    float scale;
    std::size_t group;
    std::uint16_t page;
    std::optional<Crop> crop;
  };
  std::vector<AheadCrop> ahead_;
  std::optional<std::string> badge_;
  const layout::Layout* layout_;
  FrameSize frame_;
  std::unique_ptr<Overlay> top_;
  float scale_ = 1.0f;
};

}  // namespace quillframe_core::compositor
