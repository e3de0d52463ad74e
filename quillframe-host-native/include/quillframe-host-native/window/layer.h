#pragma once
// The windowing layer the editor window is built on: a child view inside the host's
// view, its events, a repeating timer, the backing scale, the mouse cursor and a
// presenter that shows a pixmap. `EditorWindow` (editor_window.h) is written against
// these operations alone; the X11 build supplies them over xcb (x11.h), the tests a fake.
//
// Everything here runs on the host's main thread. A layer calls its handler only from
// inside a call the owner makes on it (its event dispatch, its timer), never from a
// thread of its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillframe-core/color.h"
#include "quillframe-core/function_ref.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/input.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-core/result.h"
#include "quillframe/clipboard.h"

namespace quillframe_host_native::window {

using quillframe_core::Result;
using quillframe_core::input::Modifiers;

// A size in logical units (points); device pixels are these times the backing scale.
struct LogicalSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowInfo {
  LogicalSize size;
  double backing_scale = 1.0;
};

struct WindowSettings {
  std::string title;
  LogicalSize size;
  // What the window shows where no frame has been put yet: while it opens, and in what a
  // growing size uncovers until the frame of that size arrives.
  quillframe_core::draw::Rgba8 background{0, 0, 0, 255};
  // The user never resizes the child; the host does, through the plug-in or behind its
  // back (then the layer reports the size through `resized`).
};

// Positions are device pixels of the view from its top-left corner, y downwards.
enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct Button {
  MouseButton kind = MouseButton::Left;
  std::uint8_t number = 0;  // the platform's button number, for Other
};

namespace event {
struct PointerMoved {
  double x = 0.0, y = 0.0;
  Modifiers modifiers;
};
struct ButtonPressed {
  Button button;
  double x = 0.0, y = 0.0;
  Modifiers modifiers;
};
struct ButtonReleased {
  Button button;
  double x = 0.0, y = 0.0;
  Modifiers modifiers;
};
struct Wheel {
  enum class Unit : std::uint8_t { Lines, Pixels };
  Unit unit = Unit::Lines;
  double dx = 0.0, dy = 0.0;  // up and left are positive
  double x = 0.0, y = 0.0;
  Modifiers modifiers;
};
struct PointerEntered {};
struct PointerLeft {};
struct DragEntered {};
struct DragMoved {};
struct DragLeft {};
struct DragDropped {
  double x = 0.0, y = 0.0;
  std::optional<std::vector<std::filesystem::path>> files;  // none: other data
};
struct Key {
  // A character key's text, or a named key's name in the UI Events key values
  // ("Enter", "ArrowUp", "Shift"...).
  std::string key;
  Modifiers modifiers;
  bool pressed = true;
};
struct FocusGained {};
struct FocusLost {};
}  // namespace event

using WindowEvent =
    std::variant<event::PointerMoved, event::ButtonPressed, event::ButtonReleased, event::Wheel,
                 event::PointerEntered, event::PointerLeft, event::DragEntered,
                 event::DragMoved, event::DragLeft, event::DragDropped, event::Key,
                 event::FocusGained, event::FocusLost>;

enum class EventStatus : std::uint8_t {
  Captured,
  Ignored,         // the host keeps the event
  AcceptDropCopy,  // a drag over the view is accepted as a copy
};

// Shows a pixmap (premultiplied B, G, R, A bytes) 1:1 in device pixels from the view's
// top-left corner, alpha ignored.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the whole pixmap.
  virtual Result<void> present(quillframe_core::draw::ConstPixmapView pixmap) = 0;
  // Shows the pixmap's pixels in `areas` (device pixels; parts outside the pixmap are
  // dropped); the rest of the view keeps what earlier presents of this pixmap's size
  // showed. A presenter that cannot put parts shows the whole pixmap.
  virtual Result<void> present_areas(quillframe_core::draw::ConstPixmapView pixmap,
                                     std::span<const quillframe_core::geom::PixelRect> areas) {
    (void)areas;
    return present(pixmap);
  }
};

// What the layer calls, in the order of this interface.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual Result<void> draw() = 0;
  // The shown contents must be presented again.
  virtual void damage() = 0;
  virtual void poll() {}
  // The view's size or backing scale changed: after a resize or rescale the owner asked
  // for, and after the host resized the view itself.
  virtual Result<void> resized(WindowInfo info) = 0;
  // The host's own window around the view changed size, to `size` in logical units of the
  // view's scale: the host may be about to size the view too (a window manager's drag
  // reaches the host's window first).
  virtual void host_resized(LogicalSize size) { (void)size; }
  virtual EventStatus on_event(const WindowEvent& event) = 0;
  virtual void on_timer() = 0;
};

// The layer's side of one open view, handed to the builder.
class WindowContext {
 public:
  virtual ~WindowContext() = default;
  // The layer later calls `draw`.
  virtual void request_redraw() = 0;
  virtual Result<void> resize(LogicalSize size) = 0;
  // Cursor codes: 0 arrow, 1 pointing hand, 2 closed hand, 3 up-down, 4 left-right,
  // 5 I-beam.
  virtual Result<void> set_cursor(std::uint8_t code) = 0;
  // A repeating timer that calls `on_timer`; one per view.
  virtual Result<void> start_timer(std::chrono::nanoseconds period) = 0;
  virtual double backing_scale() const = 0;
  virtual Result<std::unique_ptr<Presenter>> make_presenter() = 0;
  // Keyboard input is wanted (a text field edits) or given back to the host.
  virtual void want_keyboard(bool wanted) = 0;
  // Keys pressed over the view reach it (a field edits), or go on to the host's window as
  // if the view were not there. The undo and redo chords (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y)
  // pressed over the view reach it either way. At first, not wanted.
  virtual void want_keys(bool wanted) = 0;
  // Escape alone pressed over the view reaches it (a panel is open, to close it) also
  // while the other keys go on to the host. At first, not wanted.
  virtual void want_escape(bool wanted) = 0;
  // The system clipboard, for the editor state; it may outlive the view.
  virtual std::shared_ptr<quillframe::clipboard::Clipboard> clipboard() = 0;
  // The view's native window, which dialogs attach to; none where there is none.
  virtual std::optional<std::uint32_t> native_window() const = 0;
};

// The owner's handle of an open view; destroying it closes the view and destroys the
// handler.
class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  virtual Result<void> hide() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> resize(LogicalSize size) = 0;
  // The host's scale (device pixels per logical unit) changed: the view keeps its logical
  // size in device pixels of the new scale.
  virtual Result<void> set_scale(double scale) = 0;
};

// Called synchronously, on the calling thread, with the new view's context; the result
// is the handler, which the layer owns from then on.
using WindowBuilder =
    quillframe_core::FunctionRef<Result<std::unique_ptr<WindowHandler>>(WindowContext&)>;

}  // namespace quillframe_host_native::window
