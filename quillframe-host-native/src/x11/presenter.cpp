/*
 * Copies the editor's pixels into its X window, through shared memory when that is free and by
 * put-image otherwise. Both public methods end in put, which clips the areas, chooses the way, and
 * sends any waiting window size just ahead of the pixels. The count of puts in flight is shared
 * with the window's event handler: put raises it and completion events lower it. While it is above
 * zero the segment is not written.
 */
#include "presenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

namespace quillframe_host_native::x11 {

using quillframe_core::Result;
using quillframe_core::draw::ConstPixmapView;
using quillframe_core::geom::PixelRect;

// On a lost connection gc_ stays 0, which the destructor tests; put refuses to work then.
X11Presenter::X11Presenter(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {
  if (connection_->lost()) return;
  gc_ = xcb_generate_id(connection_->c);
  const std::uint32_t no_exposures = 0;
  xcb_create_gc(connection_->c, gc_, connection_->window, XCB_GC_GRAPHICS_EXPOSURES,
                &no_exposures);
}

X11Presenter::~X11Presenter() {
  drop_segment();
  if (!connection_->lost() && gc_ != 0) {
    xcb_free_gc(connection_->c, gc_);
    // The connection may outlive the presenter, so the detach and the free are sent now rather
    // than left in the buffer.
    xcb_flush(connection_->c);
  }
}

// The server handles requests in order, so puts sent earlier are done before the detach. Our own
// mapping goes even when the connection is lost. A second call finds nothing to do.
void X11Presenter::drop_segment() {
  if (segment_ != 0 && !connection_->lost()) xcb_shm_detach(connection_->c, segment_);
  if (memory_ != nullptr) shmdt(memory_);
  segment_ = 0;
  memory_ = nullptr;
  capacity_ = 0;
}

// The segment is replaced only to grow: one made for 800x600 (1,920,000 bytes) also serves 400x300
// (480,000). Growing drops the old segment, so the caller first makes sure no put is in flight.
bool X11Presenter::ensure_segment(std::size_t bytes) {
  if (segment_ != 0 && capacity_ >= bytes) return true;
  drop_segment();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* memory = shmat(id, nullptr, 0);
  // shmat reports failure by this value, not by null.
  if (memory == reinterpret_cast<void*>(-1)) {
    // Without an attached process nothing else would remove the segment, and it would outlive us.
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  xcb_connection_t* c = connection_->c;
  const std::uint32_t segment = xcb_generate_id(c);
  // Waiting for the answer keeps the removal below from overtaking the attach. A server on another
  // machine refuses here, and put falls back to put-image. The last argument attaches read-only.
  Reply<xcb_generic_error_t> error(
      xcb_request_check(c, xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 1)));
  // Attached or not, the segment now goes when the last process detaches it.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    shmdt(memory);
    return false;
  }
  segment_ = segment;
  memory_ = memory;
  capacity_ = bytes;
  return true;
}

// The area must already be clipped to the pixmap and have a width, since its row size is a
// divisor.
void X11Presenter::put_bands(ConstPixmapView pixmap, const PixelRect& area) {
  xcb_connection_t* c = connection_->c;
  const std::size_t stride = std::size_t{pixmap.width()} * 4;
  const std::size_t row = std::size_t(area.w) * 4;
  // The request's header is 24 bytes; the rest of the largest request carries rows.
  const std::size_t max_bytes = std::size_t{xcb_get_maximum_request_length(c)} * 4;
  // With a largest request of 262,140 bytes and an area 1000 pixels wide, a row takes 4000 bytes
  // and a band holds 65 rows.
  const std::size_t rows = std::max<std::size_t>(1, (max_bytes - 24) / row);
  const auto bytes = pixmap.bytes();
  for (std::int32_t y = area.y; y < area.y + area.h; y += static_cast<std::int32_t>(rows)) {
    const std::size_t n = std::min<std::size_t>(rows, std::size_t(area.y + area.h - y));
    const std::uint8_t* first = bytes.data() + std::size_t(y) * stride + std::size_t(area.x) * 4;
    const std::uint8_t* data = first;
    // Rows narrower than the pixmap are not adjacent in it: they are packed first.
    if (row != stride) {
      band_.resize(n * row);
      for (std::size_t i = 0; i < n; ++i) std::memcpy(band_.data() + i * row, first + i * stride, row);
      data = band_.data();
    }
    // xcb has taken the bytes when the call returns, so band_ can be refilled for the next band.
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->window, gc_,
                  static_cast<std::uint16_t>(area.w), static_cast<std::uint16_t>(n),
                  static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(y), 0, 24,
                  static_cast<std::uint32_t>(n * row), data);
  }
}

Result<void> X11Presenter::present(ConstPixmapView pixmap) {
  const PixelRect whole{0, 0, static_cast<std::int32_t>(pixmap.width()),
                        static_cast<std::int32_t>(pixmap.height())};
  return put(pixmap, std::span(&whole, 1), true);
}

void X11Presenter::clear_beyond(ConstPixmapView pixmap) {
  // A window the host made larger than the frame shows the background past it, not what
  // an earlier, larger frame left there.
  const auto [w, h] = connection_->size;
  // A 1000x700 window with an 800x600 frame clears 200x700 at the right, then 800x100 below; the
  // corner belongs to the first strip. The strict tests matter, because a zero width or height
  // would clear to the window's edge.
  const std::uint32_t fw = pixmap.width(), fh = pixmap.height();
  if (w > fw) {
    xcb_clear_area(connection_->c, 0, connection_->window, static_cast<std::int16_t>(fw), 0,
                   static_cast<std::uint16_t>(w - fw), static_cast<std::uint16_t>(h));
  }
  if (h > fh) {
    xcb_clear_area(connection_->c, 0, connection_->window, 0, static_cast<std::int16_t>(fh),
                   static_cast<std::uint16_t>(std::min(w, fw)), static_cast<std::uint16_t>(h - fh));
  }
}

Result<void> X11Presenter::present_areas(ConstPixmapView pixmap, std::span<const PixelRect> areas) {
  return put(pixmap, areas, false);
}

// A lost connection is an error, while areas that clip to nothing are a success without effect.
// Pixels are taken as they are, four bytes each.
Result<void> X11Presenter::put(ConstPixmapView pixmap, std::span<const PixelRect> areas,
                               bool whole_frame) {
  if (connection_->lost()) return quillframe_core::fail("the X server connection is lost");
  areas_.clear();
  const PixelRect whole{0, 0, static_cast<std::int32_t>(pixmap.width()),
                        static_cast<std::int32_t>(pixmap.height())};
  for (const PixelRect& a : areas) {
    if (const PixelRect clipped = quillframe_core::geom::intersect(a, whole); clipped.w > 0) {
      areas_.push_back(clipped);
    }
  }
  // Nothing is put: a size waiting for a frame keeps waiting.
  if (areas_.empty()) return {};
  const std::pair<std::uint32_t, std::uint32_t> frame{pixmap.width(), pixmap.height()};
  const auto bytes = pixmap.bytes();
  const std::size_t stride = std::size_t{pixmap.width()} * 4;
  // A segment the server may still be reading is not written: that frame goes by
  // put-image.
  if (connection_->shm && connection_->shm_puts_in_flight == 0 && ensure_segment(bytes.size())) {
    auto* memory = static_cast<std::uint8_t*>(memory_);
    const auto fw = static_cast<std::uint16_t>(pixmap.width());
    const auto fh = static_cast<std::uint16_t>(pixmap.height());
    // Only these areas are copied. The rest of the segment may hold an older frame, or nothing
    // yet, which the puts below do not read.
    for (const PixelRect& a : areas_) {
      // The segment has the pixmap's layout: an area's rows go where they lie in it.
      const std::size_t row = std::size_t(a.w) * 4;
      // In a pixmap 100 wide the stride is 400, so an area at x 10, y 2 starts at 2 * 400 + 40 =
      // 840.
      const std::size_t first = std::size_t(a.y) * stride + std::size_t(a.x) * 4;
      // Full-width rows lie next to each other, so one copy takes them all.
      if (row == stride) {
        std::memcpy(memory + first, bytes.data() + first, row * std::size_t(a.h));
      } else {
        for (std::size_t i = 0; i < std::size_t(a.h); ++i) {
          std::memcpy(memory + first + i * stride, bytes.data() + first + i * stride, row);
        }
      }
    }
    // The copies first: the size and the puts then follow each other with nothing between.
    configure_for_frame(*connection_, frame);
    // Comes after the size is settled, because it compares the frame with the window's current
    // size.
    if (whole_frame) clear_beyond(pixmap);
    for (const PixelRect& a : areas_) {
      const auto x = static_cast<std::uint16_t>(a.x), y = static_cast<std::uint16_t>(a.y);
      // The full frame size and the source x and y let the server find the area inside the
      // segment. The 1 asks for a completion event.
      xcb_shm_put_image(connection_->c, connection_->window, gc_, fw, fh, x, y,
                        static_cast<std::uint16_t>(a.w), static_cast<std::uint16_t>(a.h),
                        static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 24,
                        XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment_, 0);
      // One per put, matching the completion that the window's handler counts down.
      ++connection_->shm_puts_in_flight;
    }
  } else {
    configure_for_frame(*connection_, frame);
    if (whole_frame) clear_beyond(pixmap);
    for (const PixelRect& a : areas_) put_bands(pixmap, a);
  }
  xcb_flush(connection_->c);
  return {};
}

}  // namespace quillframe_host_native::x11
