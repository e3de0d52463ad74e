/*
 * Combines panel replies into one, supplies the do-nothing defaults for panels, and computes the
 * opaque inner area of a standard panel.
 */
#include "quillframe/panel.h"

#include <iterator>
#include <utility>

namespace quillframe::panel {

namespace {

bool ends_panel(const Reply& reply) {
  return reply.is<Reply::Close>() || reply.is<Reply::Push>() || reply.is<Reply::Replace>();
}

}  // namespace

// The first reply that ends the panel wins, and Nothing gives way to the other. Two damage lists
// of 2 and 1 rects become one of 3; other mixes fall back to a full redraw.
Reply Reply::and_(Reply other) && {
  if (ends_panel(*this)) return std::move(*this);
  if (is<Nothing>()) return other;
  if (ends_panel(other)) return other;
  if (other.is<Nothing>()) return std::move(*this);
  if (is<Damage>() && other.is<Damage>()) {
    auto& rects = std::get<Damage>(value).rects;
    auto& more = std::get<Damage>(other.value).rects;
    rects.insert(rects.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
    return std::move(*this);
  }
  return Redraw{};
}

Reply Panel::poll(editor::EditorState&) { return Reply::Nothing{}; }

Changed Panel::update(const editor::EditorState&, float) { return Changed::Unchanged{}; }

std::optional<Rect> standard_opaque(const Rect& r) {
  // Written as negated comparisons so that a NaN size also gives none.
  if (!(r.w > 6.0f) || !(r.h > 6.0f)) return std::nullopt;
  return Rect{r.x + 3.0f, r.y + 3.0f, r.w - 6.0f, r.h - 6.0f};
}

}  // namespace quillframe::panel
