#pragma once
// The framework's one-line text entry: a panel of its own and a part of the save dialog
// and the preset browser. In place it takes the keyboard and edits its text from keys,
// pointer drags and the clipboard, with a caret and a selection. When the host has
// installed a native text prompt, the field hands its editing over at its first poll
// (`native`, for good) and waits for the answer; the keyboard then stays with the host.
// Either way it ends by calling its owner's commit function with the text.
//
// Positions (caret, anchor) count Unicode scalar values, never bytes; at most 64 are
// typed or pasted in. The caret sits on a whole device pixel and does not blink.
//
// Damage: a redraw of the field for every edit and caret key; a drag answers the field's
// rect. Main thread only; drawing and measuring take the shared glyph cache.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "quillframe/lettering.h"
#include "quillframe/panel.h"
#include "quillframe/prompt.h"

namespace quillframe::textfield {

using panel::Rect;
using panel::Reply;

class TextField final : public panel::Panel {
 public:
  // Runs on Enter, or with the native prompt's accepted text; its reply is the field's.
  using Commit = std::function<Reply(std::string text, editor::EditorState& state)>;

  // All of `initial` selected (kept whole even past the cap), title "Name".
  TextField(Rect rect, std::string initial, Commit commit);

  // The first 64 characters of `text`, all selected, scrolled to the start.
  void set_text(std::string_view text);
  // Types one character over the selection; control characters are ignored, and so is
  // any character while the text is full and nothing is selected.
  void insert(char32_t c);
  // Removes the selection; false when it was empty.
  bool delete_selection();
  // Replaces the selection by `text` trimmed of white space at both ends, control
  // characters as spaces, up to the cap.
  void paste(std::string_view text);
  // The advance of the first `i` characters at the scale of the last draw.
  float x_of(std::size_t i) const;
  // Characters in `text`.
  static std::size_t len(std::string_view text);
  // Hands the editing to the host's prompt when one is installed (opening one unless one
  // waits); false, changing nothing, when there is none.
  bool ask(editor::EditorState& state);

  // The waiting prompt's answer, taken; a prompt that has answered is dropped. None
  // while no prompt waits.
  std::optional<prompt::Answer> take_answer();

  const std::string& text() const { return text_; }
  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  float scroll() const { return scroll_; }
  bool native() const { return native_; }
  bool prompt_pending() const { return prompt_.has_value(); }
  // Places the caret and the selection's other end, each at most the length.
  void select(std::size_t anchor, std::size_t caret);

  // The native prompt's message.
  std::string title = "Name";
  std::size_t max_chars = 64;

  // Panel.
  Rect rect() const override { return rect_; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override;
  std::uint8_t cursor(float, float) const override { return panel::CURSOR_TEXT; }
  Reply input(const quillframe_core::input::RawKind& event, editor::EditorState& state) override;
  bool takes_text() const override { return !native_; }
  Reply poll(editor::EditorState& state) override;

 private:
  Reply key(const quillframe_core::input::RawKind::Key& key, editor::EditorState& state);
  // Scrolls so the caret shows within the visible width.
  void show_caret() const;
  std::size_t char_under(float px) const;
  std::size_t offset_of(std::size_t i) const;
  std::size_t size() const { return len(text_); }

  std::string text_;
  tooltip::Lettering lettering_;
  Commit commit_;
  Rect rect_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  std::optional<prompt::Prompt> prompt_;
  // Kept by drawing: text widths follow the device scale of the last draw.
  mutable float scroll_ = 0.0f;
  mutable float scale_ = 1.0f;
  bool dragging_ = false;
  bool native_ = false;
};

}  // namespace quillframe::textfield
