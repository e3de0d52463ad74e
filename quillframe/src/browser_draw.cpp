/*
 * Paints the preset browser from back to front and chooses the pointer shape over it. The
 * background comes first, then the search field, the lists, the row marks, the status line and the
 * footer; a drag's target and ghost go over these, and the frame goes on last. Painting changes no
 * browser state: hover, drag and rows are set by the event and listing code, and the rectangles
 * come from the same methods as the hit tests, so what is drawn is what reacts.
 */
#include <cmath>

#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "quillframe/browser.h"
#include "quillframe/close.h"
#include "quillframe/dialog.h"

namespace quillframe::browser {

namespace draw = quillframe_core::draw;
using quillframe::theme::Role;
using quillframe_core::geom::Transform;

namespace {

constexpr theme::Rgba8 DROP_TARGET{226, 38, 46, 255};

}  // namespace

void PresetBrowser::draw_text(std::string_view text, float x, const Rect& rect, theme::Rgba8 color,
                              draw::PixmapView target, const Transform& transform) const {
  dialog::label(lettering_, target, text, x, rect, color, transform);
}

// Shows the hand over a row that exists and the arrow elsewhere, including the empty space below a
// short list. The vertical range leaves out 3 units at the top and bottom of the lists.
std::uint8_t PresetBrowser::cursor(float px, float py) const {
  const float top = rect_.y + 30.0f;
  const float bottom = top + (rect_.h - 56.0f) - 6.0f;
  if (!(py >= top && py < bottom)) return panel::CURSOR_ARROW;
  // Any row of either list, scroll-bar gutter included.
  const auto over = [&](const list::List& list) {
    const Rect r = list.rect();
    if (!(px >= r.x + 1.0f && px < r.x + r.w - 1.0f)) return false;
    // With rows of 18 units and a scroll of 45, a point 10 units below the top gives floor(55 /
    // 18), which is row 3.
    const float row = std::floor((py - top + list.scroll) / list::ROW_HEIGHT);
    return row >= 0.0f && row < static_cast<float>(list.row_count());
  };
  if (over(*presets_) || over(*places_)) {
    return panel::CURSOR_HAND;
  }
  return panel::CURSOR_ARROW;
}

void PresetBrowser::draw(draw::PixmapView target, const Transform& transform) const {
  const theme::Theme& colors = theme::CURRENT;
  const auto [x, y, w, h] = rect_;
  // One device pixel in panel units: 0.5 when transform.a is 2, which keeps outlines one pixel
  // thin.
  const float pixel = 1.0f / transform.a;

  dialog::fill_rounded(target, rect_, colors[Role::Background], transform);

  search_->draw(target, transform);
  if (search_->text().empty()) {
    draw_text("Search", x + 13.0f, search_rect(), colors[Role::Dimmed], target, transform);
  }
  // The mark is 18 units square and close_area reaches 4 units further on each side, so it is
  // easier to hit than it looks.
  theme::draw_close(target, {x + w - 23.0f, y + 5.0f, 18.0f, 18.0f}, close_hover, transform);

  places_->draw(target, transform);
  presets_->draw(target, transform);
  if (entries_->empty() && shared_.read()->reading()) {
    // An empty column while the store is read is not yet known to be empty.
    const Rect list = presets_rect();
    draw_text("Reading\u2026", list.x + 9.0f, {list.x + 1.0f, list.y + 3.0f, list.w - 2.0f, list::ROW_HEIGHT},
              colors[Role::Dimmed], target, transform);
  }

  // The dots mark rows that have a menu. Their centre, 19 units from the right, is the middle of
  // the band from 30 to 8 that pointer_down tests; during a drag they are hidden.
  if (!drag_) {
    if (preset_hover && is_user_entry(*preset_hover)) {
      const Rect list = presets_rect();
      dialog::dots(target, colors[Role::Text], transform, list.x + list.w - 1.0f - 19.0f,
                   preset_row_rect(*preset_hover).y + 9.0f);
    }
    if (place_hover && is_named_folder_row(*place_hover)) {
      dialog::dots(target, colors[Role::Text], transform, places_rect().x + left_width() - 1.0f - 19.0f,
                   place_row_rect(*place_hover).y + 9.0f);
    }
  }

  if (const auto status = status_text()) {
    // A status too long for the line takes its second line rather than losing its end.
    const Rect line = status_rect();
    const float room = line.x + line.w - (x + 7.0f);
    dialog::label_lines(lettering_, target, dialog::message_lines(lettering_, *status, room, transform.a),
                        x + 7.0f, line, colors[Role::Text], transform);
  }

  for (std::size_t i = 0; i < footer_labels_.size(); ++i) {
    const Rect button = footer_button(i);
    if (footer_hover == i) {
      quillframe_core::widget::fill_rounded(target, colors[Role::Hover].color(), button, transform);
    }
    dialog::outline_in(target, button, colors[Role::Outline], transform, pixel);
    // Measured at the device scale, unlike the button itself, so that the text is centred by the
    // width it is drawn with.
    const float width = lettering_.width(footer_labels_[i], transform.a);
    draw_text(footer_labels_[i], button.x + button.w / 2.0f - width / 2.0f, button,
              colors[Role::Text], target, transform);
  }

  if (drag_) {
    // The outline appears only over a row that would take the preset, by the same test that
    // pointer_up uses for the drop.
    if (const auto dropped = drop_target(*drag_)) {
      const Rect row = place_row_rect(dropped->first);
      if (const auto path = draw::Path::rect({row.x + 1.0f, row.y + 1.0f, row.w - 2.0f, row.h - 2.0f})) {
        draw::stroke_path(target, *path, quillframe_core::widget::solid(DROP_TARGET.color()),
                          {2.0f, draw::LineCap::Butt, draw::LineJoin::Miter}, transform);
      }
    }
    if (drag_->entry < entries_->size()) {
      if (const auto ghost = ghost_rect(*drag_)) {
        dialog::fill_rounded(target, *ghost, colors[Role::Background], transform);
        dialog::outline_in(target, *ghost, colors[Role::Outline], transform, pixel);
        draw_text((*entries_)[drag_->entry].name, ghost->x + 6.0f, *ghost, colors[Role::Text], target,
                  transform);
      }
    }
  }

  // Last, so that neither the lists nor the ghost cover the browser's edge.
  dialog::outline_in(target, rect_, colors[Role::Outline], transform, pixel);
}

}  // namespace quillframe::browser
