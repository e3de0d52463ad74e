#pragma once
// Panels: modal elements drawn above the faceplate (lists, text fields, dialogs, tables,
// the preset browser), the answers they give to input and polling (`Reply`) and to the
// view's synchronisation (`Changed`).
//
// The editor view keeps a stack of open panels. Delivery it guarantees: a pointer-down or
// wheel event reaches the top panel only inside its rect (left and top edges inclusive);
// a press outside it, or a pressed Escape, closes the top panel without reaching it;
// pointer-up, pointer-move, pointer-left (so nothing stays lit under a pointer that has
// gone), other keys and Escape's release always reach it; lost focus and drops never do.
// `poll` is asked of the top panel once per tick, `update` of every open panel whenever the
// view synchronises, `cursor` of the top panel only while the pointer is inside it.
//
// Main thread only. No operation blocks: waiting work is looked at again by `poll`.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/input.h"
#include "quillframe-core/pixmap.h"

namespace quillframe::editor {
class EditorState;
}

namespace quillframe::panel {

using quillframe_core::geom::Rect;

class Panel;

// What the view does after a panel's input or poll. Move-only: a Push or Replace owns the
// panel it carries, and a reply dropped unused drops that panel unopened.
struct Reply {
  struct Nothing {};
  // The panel's look changed as a whole: its rect before and after the call is damaged.
  struct Redraw {};
  // Exactly these areas changed (faceplate units).
  struct Damage {
    std::vector<Rect> rects;
  };
  // Close the top panel.
  struct Close {};
  // Open this panel above the current one.
  struct Push {
    std::unique_ptr<Panel> panel;
  };
  // Close the top panel and open this one in its place.
  struct Replace {
    std::unique_ptr<Panel> panel;
  };

  using Variant = std::variant<Nothing, Redraw, Damage, Close, Push, Replace>;

  Reply() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, Reply>)
  Reply(T&& reply) : value(std::forward<T>(reply)) {}  // NOLINT: implicit by design

  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  // One answer from two, for an input that gives two (a dialog and its field). The first
  // rule that applies: a Close, Push or Replace in self wins; a Nothing in self gives
  // other; a Close, Push or Replace in other wins; a Nothing in other gives self; two
  // Damage lists join in order; else Redraw. Whatever loses is dropped, a carried panel
  // with it. (`and` itself is a keyword of the language.)
  Reply and_(Reply other) &&;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  Variant value;
};

// What a panel's `update` found.
struct Changed {
  struct Unchanged {};
  // These areas changed (faceplate units).
  struct Areas {
    std::vector<Rect> rects;
  };
  // The panel's whole rect changed.
  struct Whole {};

  using Variant = std::variant<Unchanged, Areas, Whole>;

  Changed() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, Changed>)
  Changed(T&& changed) : value(std::forward<T>(changed)) {}  // NOLINT: implicit by design

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }

  Variant value;
};

// Cursor codes, as the window maps them.
inline constexpr std::uint8_t CURSOR_ARROW = 0;
inline constexpr std::uint8_t CURSOR_HAND = 1;
inline constexpr std::uint8_t CURSOR_CLOSED_HAND = 2;
inline constexpr std::uint8_t CURSOR_UP_DOWN = 3;
inline constexpr std::uint8_t CURSOR_LEFT_RIGHT = 4;
inline constexpr std::uint8_t CURSOR_TEXT = 5;

class Panel {
 public:
  virtual ~Panel() = default;

  // The panel's rect in faceplate units.
  virtual Rect rect() const = 0;
  // Paints the panel; `transform` maps faceplate units to the target's pixels. Const
  // because the overlay draws through a read of the panel's handle; what a panel keeps
  // for its own drawing (a measuring scale) is mutable.
  virtual void draw(quillframe_core::draw::PixmapView target,
                    const quillframe_core::geom::Transform& transform) const = 0;
  // The cursor code at a point inside the panel.
  virtual std::uint8_t cursor(float x, float y) const = 0;
  // One window event in faceplate units.
  virtual Reply input(const quillframe_core::input::RawKind& event,
                      editor::EditorState& state) = 0;
  // A rect the panel covers completely with opaque paint.
  virtual std::optional<Rect> opaque() const { return std::nullopt; }
  // The panel wants the keyboard: the window routes keys to the editor, not the host.
  virtual bool takes_text() const { return false; }
  virtual Reply poll(editor::EditorState& state);
  virtual Changed update(const editor::EditorState& state, float scale);
};

// The opaque area framework panels report: the rect inset by 3 on every side, none when
// the rect is 6 units or less in either direction.
std::optional<Rect> standard_opaque(const Rect& rect);

}  // namespace quillframe::panel
