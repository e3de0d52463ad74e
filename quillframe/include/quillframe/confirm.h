#pragma once
// A yes-or-no dialog: a one-line message (a name in it shortened with "…" when the line is
// too short for all of it), a "Cancel" button and an action button in the
// accent colour (copy or reset a layer, delete a preset or a folder). Cancel closes it;
// the action button or Enter runs the action, whose reply is the dialog's.
//
// Damage: moving between the buttons answers the two button rects, the pointer leaving the
// view the one it lit; a press elsewhere in the dialog redraws it. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "quillframe/lettering.h"
#include "quillframe/panel.h"

namespace quillframe::dialog {

using panel::Reply;

class Confirm final : public panel::Panel {
 public:
  using Action = std::function<Reply(editor::EditorState& state)>;

  Confirm(panel::Rect rect, std::string message, std::string action_label, Action action);

  // 0 "Cancel", 1 the action.
  std::optional<std::size_t> hovered;

  const std::string& message() const { return message_; }

  panel::Rect rect() const override { return rect_; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override;
  std::uint8_t cursor(float x, float y) const override;
  Reply input(const quillframe_core::input::RawKind& event, editor::EditorState& state) override;
  std::optional<panel::Rect> opaque() const override { return panel::standard_opaque(rect_); }

 private:
  panel::Rect rect_;
  std::string message_;
  std::string action_label_;
  Action action_;
  tooltip::Lettering lettering_;
};

// The button of a dialog's row under a point, if any.
std::optional<std::size_t> button_at(const panel::Rect& dialog, float x, float y);

// Moves the hover mark of a dialog's buttons to `now`: Damage with the previous and the
// new button's rects, Nothing when it stays.
Reply hover_buttons(const panel::Rect& dialog, std::optional<std::size_t>& hovered,
                    std::optional<std::size_t> now);

}  // namespace quillframe::dialog
