#pragma once
// Turns host-neutral input into events for single controls: press, release, click with
// a count, drag start, moves and end with a drop target, wheel, hover enter, moves,
// leave and hold, keys for the focused control, and drops.
//
// Editor thread only. The editor view owns one recogniser, feeds it every input event
// no panel takes (`handle`), ticks it every frame (`tick`), tells it the shown pages
// and hands the (control, event) pairs to the bindings. Calls append to the caller's
// list (allocating only as it grows); drops copy their payload.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "quillframe-core/control_event.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/input.h"
#include "quillframe-core/layout.h"

namespace quillframe_core::gesture {

// What one input event or tick gives, in order.
using Addressed = std::pair<layout::ControlId, ControlEvent>;
using Events = std::vector<Addressed>;

class GestureRecognizer {
 public:
  // What the editor view uses.
  static constexpr double DOUBLE_CLICK_MS = 400.0;  // previous release to this press
  static constexpr double HOVER_DELAY_MS = 500.0;   // pointer at rest before a hover hold
  static constexpr float DRAG_THRESHOLD = 3.0f;     // from the press point, logical units

  GestureRecognizer() = default;
  GestureRecognizer(double double_click_ms, double hover_delay_ms, float drag_threshold)
      : double_click_ms_(double_click_ms),
        hover_delay_ms_(hover_delay_ms),
        drag_threshold_(drag_threshold) {}

  // One input event at `time` (ms on the editor clock).
  void handle(const layout::Layout& layout, const input::RawKind& event, double time,
              Events& out);
  // A hover hold when the pointer has rested long enough over a control while no
  // button is held; once per rest.
  void tick(double time, Events& out);
  // Abandons the current press; a drag gets its end without a target. Focus, hover and
  // the last click stay.
  void cancel(Events& out);
  // After the view changes pages: a hovered or focused control that is no longer shown
  // is forgotten (no leave event).
  void set_shown_pages(const layout::Layout& layout, std::span<const std::uint16_t> pages);
  // Leave for the old hovered control, enter for the new one; the hover delay restarts.
  void set_hover(std::optional<layout::ControlId> hovered, Events& out, double time);

  std::optional<layout::ControlId> hovered() const { return hovered_; }
  std::optional<layout::ControlId> focused() const { return focused_; }
  // The control of a press, a drag or a held button.
  std::optional<layout::ControlId> pressed() const;

 private:
  struct Idle {};
  // A non-primary button on a control, or any button where no control is.
  struct Held {
    input::PointerButton button;
    std::optional<layout::ControlId> control;
  };
  // The primary button on a control, not yet moved beyond the threshold.
  struct Pressed {
    layout::ControlId control;
    geom::Point point;
    double time = 0.0;
  };
  struct Dragging {
    layout::ControlId control;
    geom::Point last;
  };
  using PressState = std::variant<Idle, Held, Pressed, Dragging>;

  struct LastClick {
    double time = 0.0;  // of its release
    layout::ControlId control;
    std::uint8_t count = 1;
  };

  std::optional<layout::ControlId> hit(const layout::Layout& layout, geom::Point p) const;
  void pointer_down(const layout::Layout& layout, const input::RawKind::PointerDown& e,
                    double time, Events& out);
  void pointer_up(const layout::Layout& layout, const input::RawKind::PointerUp& e,
                  double time, Events& out);
  void pointer_move(const layout::Layout& layout, const input::RawKind::PointerMove& e,
                    double time, Events& out);

  std::optional<double> hover_start_;
  std::optional<LastClick> last_click_;
  std::vector<std::uint16_t> shown_pages_;
  PressState state_ = Idle{};
  double double_click_ms_ = DOUBLE_CLICK_MS;
  double hover_delay_ms_ = HOVER_DELAY_MS;
  float drag_threshold_ = DRAG_THRESHOLD;
  std::optional<layout::ControlId> hovered_;
  std::optional<layout::ControlId> focused_;
};

}  // namespace quillframe_core::gesture
