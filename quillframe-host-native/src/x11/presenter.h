#pragma once
// Puts the editor's pixmap, or only the areas of it that changed, into its X window
// (a whole frame also clears what of the window lies beyond it to the background):
// MIT-SHM when the server offers it (one segment of the pixmap's layout, marked for
// removal as soon as the server has attached it, reused once the last put that read it
// has completed; one put per area), else put-image in row bands no bigger than a request
// may be. Main thread.

#include <xcb/xcb.h>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "connection.h"
#include "quillframe-host-native/window/layer.h"

namespace quillframe_host_native::x11 {

class X11Presenter final : public window::Presenter {
 public:
  explicit X11Presenter(std::shared_ptr<Connection> connection);
  ~X11Presenter() override;

  quillframe_core::Result<void> present(quillframe_core::draw::ConstPixmapView pixmap) override;
  quillframe_core::Result<void> present_areas(
      quillframe_core::draw::ConstPixmapView pixmap,
      std::span<const quillframe_core::geom::PixelRect> areas) override;

 private:
  quillframe_core::Result<void> put(quillframe_core::draw::ConstPixmapView pixmap,
                                    std::span<const quillframe_core::geom::PixelRect> areas,
                                    bool whole_frame);
  void clear_beyond(quillframe_core::draw::ConstPixmapView pixmap);
  bool ensure_segment(std::size_t bytes);
  void drop_segment();
  void put_bands(quillframe_core::draw::ConstPixmapView pixmap,
                 const quillframe_core::geom::PixelRect& area);

  std::shared_ptr<Connection> connection_;
  xcb_gcontext_t gc_ = 0;
  std::uint32_t segment_ = 0;  // the server's id, 0 without one
  void* memory_ = nullptr;
  std::size_t capacity_ = 0;
  std::vector<quillframe_core::geom::PixelRect> areas_;  // clipped, reused
  std::vector<std::uint8_t> band_;                       // rows of a narrow area, reused
};

}  // namespace quillframe_host_native::x11
