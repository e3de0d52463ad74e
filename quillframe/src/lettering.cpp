/*
 * Keeps one lettering for each thread, made on first use, and measures and draws text with it.
 * Callers get a copy of the thread's value through shared(); measuring and drawing both pass its
 * face and TEXT_SIZE.
 */
#include "quillframe/lettering.h"

#include <stdexcept>

#include "quillframe-text/fonts.h"

namespace quillframe::tooltip {

namespace {

// Trivially destructible, so it can still be read while the thread's other values go.
thread_local bool thread_ending = false;

struct Slot {
  std::optional<Lettering> lettering;
  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  // The body runs before the members are destroyed, so the flag is already up while the lettering
  // itself goes.
  ~Slot() { thread_ending = true; }
};

thread_local Slot slot;

}  // namespace

Lettering Lettering::shared() {
  // Another thread-local's destructor can still call this after the slot is gone; the throw comes
  // before the slot is touched.
  if (thread_ending) throw std::logic_error("the lettering was used while its thread ends");
  if (!slot.lettering) {
    slot.lettering = Lettering{
        std::make_shared<const quillframe_text::Face>(quillframe_text::JOST_MEDIUM, 0),
        quillframe_core::shared::make<quillframe_text::Text>("the glyph cache")};
  }
  return *slot.lettering;
}

float Lettering::width(std::string_view s, float scale) const {
  return text.change()->width(*face, s, TEXT_SIZE, scale);
}

float Lettering::draw(quillframe_core::draw::PixmapView target, std::string_view s,
                      quillframe_core::draw::Color color,
                      const quillframe_core::geom::Transform& transform, float x, float baseline,
                      std::optional<quillframe_core::geom::Rect> clip) const {
  const quillframe_text::TextStyle style{face.get(), color, TEXT_SIZE};
  return text.change()->draw_clipped(target, s, style, transform, x, baseline, clip);
}

}  // namespace quillframe::tooltip
