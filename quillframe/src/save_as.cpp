/*
 * Runs the dialog that saves a preset under a typed name in a chosen folder. The name lives in
 * field_ and the folder in a shared cell that the popup list writes to; save() reads both and
 * hands them to the save_ callback. A failed save leaves the dialog open with its reason in
 * error_, which draw() shows. Where the field asks for its text through a prompt, poll() starts
 * that prompt, collects the answer and saves straight away.
 */
#include "quillframe/save_as.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quillframe-core/draw.h"
#include "quillframe-core/shapes.h"
#include "quillframe/confirm.h"
#include "quillframe/dialog.h"
#include "quillframe/theme.h"

namespace quillframe::dialog {

namespace draw = quillframe_core::draw;
namespace input = quillframe_core::input;
using quillframe::theme::Role;
using panel::Rect;

namespace {

constexpr std::string_view TOP_LEVEL = "Uncategorised";

}  // namespace

SaveAs::SaveAs(Rect rect, std::string name, std::optional<std::string> folder,
               std::vector<std::string> folders, float area_w, float area_h, Save save)
    : rect_(rect),
      field_({rect.x + 62.0f, rect.y + 10.0f, rect.w - 72.0f, 20.0f}, std::move(name),
             [](std::string, editor::EditorState&) { return Reply(Reply::Nothing{}); }),
      folders_(std::move(folders)),
      folder_(quillframe_core::shared::make<std::optional<std::string>>("the chosen folder",
                                                                         std::move(folder))),
      save_(std::move(save)),
      area_w_(area_w),
      area_h_(area_h),
      lettering_(tooltip::Lettering::shared()) {
  field_.title = "Save Preset As";
}

Reply SaveAs::save(editor::EditorState& state) {
  auto result = save_(field_.text(), folder(), state);
  // On success the callback's own reply decides what happens to the dialog.
  if (result) return std::move(result).value();
  error_ = result.error();
  return Reply::Redraw{};
}

std::unique_ptr<list::List> SaveAs::folder_list() const {
  std::vector<std::string> rows;
  rows.reserve(folders_.size() + 1);
  rows.emplace_back(TOP_LEVEL);
  rows.insert(rows.end(), folders_.begin(), folders_.end());
  const auto [x, y, w, h] = rect_;
  // At most eight rows show at once, each 18 high, plus 6 for the list's edges: 3 rows give 60.
  const float k = 18.0f * static_cast<float>(std::min<std::size_t>(rows.size(), 8)) + 6.0f;
  // Opens below the folder button if the list ends at least 2 units above the area's bottom,
  // otherwise above it, but no higher than 2. With y 100 and k 60, an area 400 high puts the top
  // at 159; one 200 high puts it at 77, as 219 is past 198.
  const float top = y + 59.0f + k <= area_h_ - 2.0f ? y + 59.0f : std::fmax(y + 37.0f - k, 2.0f);
  std::size_t chosen = 0;
  if (const auto current = folder()) {
    const auto it = std::find(folders_.begin(), folders_.end(), *current);
    // Row 0 is the top level, so folder n sits at row n + 1. A chosen folder that isn't listed
    // leaves row 0 selected.
    if (it != folders_.end()) chosen = 1 + static_cast<std::size_t>(it - folders_.begin());
  }
  // The callback captures the shared cell and its own copy of the folders rather than the dialog,
  // so it doesn't depend on this object's lifetime. Row 0 stores nullopt, row r stores folders[r -
  // 1], and Close then ends the list.
  auto list = std::make_unique<list::List>(
      Rect{x + 62.0f, top, w - 72.0f, k}, std::move(rows),
      [cell = folder_, folders = folders_](std::size_t r, editor::EditorState&) {
        *cell.change() = r == 0 ? std::nullopt : std::optional<std::string>(folders[r - 1]);
        return Reply(Reply::Close{});
      });
  list->select_centred(chosen);
  return list;
}

void SaveAs::draw(draw::PixmapView target, const quillframe_core::geom::Transform& transform) const {
  const theme::Theme& colors = theme::CURRENT;
  const auto [x, y, w, h] = rect_;
  const float a = transform.a;
  fill_rounded(target, rect_, colors[Role::Background], transform);
  // Dividing by the scale keeps the outline one device pixel wide at any zoom.
  outline_in(target, rect_, colors[Role::Outline], transform, 1.0f / a);

  label(lettering_, target, "Name", x + 10.0f, {x + 10.0f, y + 10.0f, 52.0f, 20.0f},
        colors[Role::Dimmed], transform);
  field_.draw(target, transform);
  label(lettering_, target, "Folder", x + 10.0f, {x + 10.0f, y + 38.0f, 52.0f, 20.0f},
        colors[Role::Dimmed], transform);
  const Rect folder_button{x + 62.0f, y + 38.0f, w - 72.0f, 20.0f};
  outline_in(target, folder_button, colors[Role::Outline], transform, 1.0f / a);
  const auto chosen = folder();
  // The name stops short of the chevron.
  label(lettering_, target, chosen ? std::string_view(*chosen) : TOP_LEVEL, x + 68.0f,
        {folder_button.x, folder_button.y, w - 26.0f - 62.0f, folder_button.h}, colors[Role::Text],
        transform);
  draw::PathBuilder chevron;
  chevron.move_to(x + w - 23.0f, y + 46.5f);
  chevron.line_to(x + w - 20.0f, y + 49.5f);
  chevron.line_to(x + w - 17.0f, y + 46.5f);
  if (const auto path = std::move(chevron).finish()) {
    draw::stroke_path(target, *path, quillframe_core::widget::solid(colors[Role::Dimmed].color()),
                      {1.2f, draw::LineCap::Round, draw::LineJoin::Miter}, transform);
  }

  if (error_) {
    const Rect line{x + 10.0f, y + h - 32.0f, w - 174.0f, 22.0f};
    if (lettering_.width(*error_, a) <= line.w) {
      label(lettering_, target, *error_, line.x, line, colors[Role::Text], transform);
    } else {
      // Too long for the button row: the free band between the folder row and the buttons
      // (its lowest 40 units in a tall dialog, beside the buttons) takes it across the
      // dialog's width, so the reason shows in full.
      const float top = std::fmax(y + 58.0f, y + h - 72.0f);
      // With h 110 the band runs from y + 58 to y + 78; with h 200 it runs from y + 128 to y +
      // 168.
      const Rect band{x + 10.0f, top, w - 20.0f, y + h - 32.0f - top};
      label_lines(lettering_, target, message_lines(lettering_, *error_, band.w, a), band.x, band,
                  colors[Role::Text], transform);
    }
  }
  button(lettering_, target, "Cancel", button_rect(rect_, 0), hovered == 0u, false, transform);
  button(lettering_, target, "Save", button_rect(rect_, 1), hovered == 1u, true, transform);
}

std::uint8_t SaveAs::cursor(float x, float y) const {
  return button_at(rect_, x, y) ? panel::CURSOR_HAND : panel::CURSOR_ARROW;
}

Reply SaveAs::input(const input::RawKind& event, editor::EditorState& state) {
  using Raw = input::RawKind;
  const auto [x, y, w, h] = rect_;
  if (const auto* down = std::get_if<Raw::PointerDown>(&event.event)) {
    const float px = down->position.x;
    const float py = down->position.y;
    const bool across = px >= x + 62.0f && px < x + w - 10.0f;
    if (across && py >= y + 10.0f && py < y + 30.0f) {
      // A native field takes its text through a prompt, so a press asks again, for instance after
      // a cancelled one, instead of placing a caret.
      if (field_.native()) {
        field_.ask(state);
        return Reply::Redraw{};
      }
      return field_.input(event, state);
    }
    if (across && py >= y + 38.0f && py < y + 58.0f) return Reply::Push{folder_list()};
    const auto b = button_at(rect_, px, py);
    if (b == 0u) return Reply::Close{};
    if (b == 1u) return save(state);
    return Reply::Redraw{};
  }
  if (std::holds_alternative<Raw::PointerUp>(event.event)) return field_.input(event, state);
  if (const auto* moved = std::get_if<Raw::PointerMove>(&event.event)) {
    // The field sees each move even when the pointer is over a button, and its reply is joined
    // with the hover change so neither is lost.
    Reply from_field = field_.input(event, state);
    return hover_buttons(rect_, hovered, button_at(rect_, moved->position.x, moved->position.y))
        .and_(std::move(from_field));
  }
  if (std::holds_alternative<Raw::PointerLeft>(event.event)) {
    return hover_buttons(rect_, hovered, std::nullopt);
  }
  if (const auto* k = std::get_if<Raw::Key>(&event.event)) {
    // Enter is caught before the field sees it; other keys, and the release of Enter, go on to the
    // field.
    if (k->pressed && k->key == input::Key::Enter) return save(state);
    return field_.input(event, state);
  }
  return Reply::Nothing{};
}

Reply SaveAs::poll(editor::EditorState& state) {
  if (!asked_) {
    // When ask() returns false, asked_ stays unset and the next poll tries again. Once it
    // succeeds, poll() doesn't ask again by itself, so a cancelled prompt doesn't reopen at once.
    if (!field_.ask(state)) return Reply::Nothing{};
    asked_ = true;
  }
  auto answer = field_.take_answer();
  if (!answer) return Reply::Nothing{};
  auto* answered = std::get_if<prompt::Answered>(&*answer);
  if (!answered) return Reply::Nothing{};  // still pending, or cancelled: the dialog stays
  // The text must be in the field before save(), which reads the name from there.
  field_.set_text(answered->text);
  return save(state);
}

}  // namespace quillframe::dialog
