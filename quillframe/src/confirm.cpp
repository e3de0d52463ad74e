/*
 * Shows a question with two buttons and turns pointer and key events into replies. Button 0 closes
 * the dialog and button 1 runs the stored action. Drawing, hit testing and repaint areas take the
 * button places from the same function, so they agree. The hovered index links them: pointer moves
 * change it, and drawing reads it.
 */
#include "quillframe/confirm.h"

#include <utility>
#include <vector>

#include "quillframe/dialog.h"
#include "quillframe/theme.h"

namespace quillframe::dialog {

namespace input = quillframe_core::input;
using quillframe::theme::Role;

std::optional<std::size_t> button_at(const panel::Rect& dialog, float x, float y) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (button_rect(dialog, i).contains(x, y)) return i;
  }
  return std::nullopt;
}

// Going from button 0 to button 1 damages both rectangles, entering from elsewhere damages one,
// and staying put asks for no repaint. The old rectangle has to be collected before hovered is
// overwritten.
Reply hover_buttons(const panel::Rect& dialog, std::optional<std::size_t>& hovered,
                    std::optional<std::size_t> now) {
  if (now == hovered) return Reply::Nothing{};
  std::vector<panel::Rect> damage;
  if (hovered) damage.push_back(button_rect(dialog, *hovered));
  if (now) damage.push_back(button_rect(dialog, *now));
  hovered = now;
  return Reply::Damage{std::move(damage)};
}

Confirm::Confirm(panel::Rect rect, std::string message, std::string action_label, Action action)
    : rect_(rect),
      message_(std::move(message)),
      action_label_(std::move(action_label)),
      action_(std::move(action)),
      lettering_(tooltip::Lettering::shared()) {}

void Confirm::draw(quillframe_core::draw::PixmapView target,
                   const quillframe_core::geom::Transform& transform) const {
  const theme::Theme& colors = theme::CURRENT;
  const auto [x, y, w, h] = rect_;
  fill_rounded(target, rect_, colors[Role::Background], transform);
  // Dividing by the transform's scale keeps the outline one device pixel wide: at scale 2 it is
  // 0.5 units.
  outline_in(target, rect_, colors[Role::Outline], transform, 1.0f / transform.a);
  // A long name in the question is shortened so that what is asked ("?", a count) shows.
  const Rect line{x + 10.0f, y + 10.0f, w - 20.0f, 18.0f};
  label_lines(lettering_, target, message_lines(lettering_, message_, line.w, transform.a, 1), line.x, line,
              colors[Role::Text], transform);
  // An empty hovered equals neither index, so then neither button is lit.
  button(lettering_, target, "Cancel", button_rect(rect_, 0), hovered == 0u, false, transform);
  button(lettering_, target, action_label_, button_rect(rect_, 1), hovered == 1u, true, transform);
}

std::uint8_t Confirm::cursor(float x, float y) const {
  return button_at(rect_, x, y) ? panel::CURSOR_HAND : panel::CURSOR_ARROW;
}

Reply Confirm::input(const input::RawKind& event, editor::EditorState& state) {
  using Raw = input::RawKind;
  if (const auto* down = std::get_if<Raw::PointerDown>(&event.event)) {
    const auto b = button_at(rect_, down->position.x, down->position.y);
    if (b == 0u) return Reply::Close{};
    if (b == 1u) return action_(state);
    // A press that hits neither button leaves the dialog open.
    return Reply::Redraw{};
  }
  if (const auto* moved = std::get_if<Raw::PointerMove>(&event.event)) {
    return hover_buttons(rect_, hovered, button_at(rect_, moved->position.x, moved->position.y));
  }
  if (std::holds_alternative<Raw::PointerLeft>(event.event)) {
    return hover_buttons(rect_, hovered, std::nullopt);
  }
  if (const auto* k = std::get_if<Raw::Key>(&event.event)) {
    // Enter stands for the action button; the pressed test keeps the key's release from running
    // the action again.
    if (k->pressed && k->key == input::Key::Enter) return action_(state);
  }
  return Reply::Nothing{};
}

}  // namespace quillframe::dialog
