/*
 * Turns raw pointer, key, wheel and drop input into events for single controls, appended to the
 * caller's list. One state variable drives it: a primary press goes from Idle to Pressed, then to
 * Dragging once the pointer moves far enough, while another button goes to Held; the matching
 * release returns to Idle. Hover stands still during a press and catches up on release. Hover
 * holds depend on the caller running tick with times on the same clock as handle.
 */
#include "quillframe-core/gesture.h"

#include <cmath>

namespace quillframe_core::gesture {

using input::ButtonKind;
using input::RawKind;
using layout::ControlId;

namespace {

bool is_primary(const input::PointerButton& button) { return button.kind == ButtonKind::Primary; }

bool finite(geom::Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Joins several lambdas into one visitor, so std::visit picks the branch by the type of the state
// or event.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for clang 14 (the fuzz build), which lacks aggregate deduction.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::optional<ControlId> GestureRecognizer::hit(const layout::Layout& layout, geom::Point p) const {
  return layout.hit_test_shown(shown_pages_, p.x, p.y);
}

// Empty both when idle and when a press that began on empty space is still held.
std::optional<ControlId> GestureRecognizer::pressed() const {
  return std::visit(Overloaded{[](const Idle&) -> std::optional<ControlId> { return {}; },
                               [](const Held& h) { return h.control; },
                               [](const Pressed& p) { return std::optional(p.control); },
                               [](const Dragging& d) { return std::optional(d.control); }},
                    state_);
}

void GestureRecognizer::handle(const layout::Layout& layout, const RawKind& event, double time,
                               Events& out) {
  std::visit(
      Overloaded{
          [&](const RawKind::PointerDown& e) { pointer_down(layout, e, time, out); },
          [&](const RawKind::PointerUp& e) { pointer_up(layout, e, time, out); },
          [&](const RawKind::PointerMove& e) { pointer_move(layout, e, time, out); },
          [&](const RawKind::PointerLeft&) {
            // Leaving the window during a press changes nothing, so a drag can go on outside. The
            // release then corrects the hover.
            if (!std::holds_alternative<Idle>(state_) || !hovered_) return;
            out.emplace_back(*hovered_, ControlEvent::Leave{});
            hovered_.reset();
            hover_start_.reset();
          },
          [&](const RawKind::Wheel& e) {
            // The wheel goes to the control under the pointer, not to the focused one, and works
            // during a press too.
            if (const auto c = hit(layout, e.position)) {
              out.emplace_back(*c, ControlEvent::Wheel{e.modifiers, e.delta});
            }
          },
          [&](const RawKind::Key& e) {
            if (focused_)
              out.emplace_back(*focused_, ControlEvent::Key{e.key, e.modifiers, e.pressed});
          },
          [&](const RawKind::FocusLost&) {
            // Keys stop at once. A drag gets its DragEnd from cancel, while a plain press ends
            // with neither Release nor Click.
            focused_.reset();
            cancel(out);
          },
          [&](const RawKind::Drop& e) {
            const auto c = hit(layout, e.position);
            if (!c) return;
            if (const auto* paths = std::get_if<input::DropPayload::Paths>(&e.payload.data)) {
              out.emplace_back(*c, ControlEvent::DroppedPaths{paths->items});
            } else {
              const auto& values = std::get<input::DropPayload::Values>(e.payload.data);
              out.emplace_back(*c, ControlEvent::DroppedValues{values.items});
            }
          },
      },
      event.event);
}

void GestureRecognizer::pointer_down(const layout::Layout& layout, const RawKind::PointerDown& e,
                                     double time, Events& out) {
  // A second down of the button that holds the press means the window lost its release:
  // end the old press so input does not stay locked.
  const bool lost_release =
      std::visit(Overloaded{[](const Idle&) { return false; },
                            [&](const Held& h) { return h.button == e.button; },
                            [&](const Pressed&) { return is_primary(e.button); },
                            [&](const Dragging&) { return is_primary(e.button); }},
                 state_);
  if (lost_release) cancel(out);
  // While one button holds the press, a down of another button is ignored. After a lost release
  // the state is Idle again, so this down starts a new press.
  if (!std::holds_alternative<Idle>(state_)) return;

  // A press stops the pending hover hold. If the release lands on the same control, the timer
  // starts again only with the next move.
  hover_start_.reset();
  const auto c = hit(layout, e.position);
  if (!c) {
    focused_.reset();
    // A press on empty space still takes the pointer: moves cause no hover until the same button
    // is released.
    state_ = Held{e.button, std::nullopt};
    return;
  }
  focused_ = c;
  out.emplace_back(*c, ControlEvent::Press{e.modifiers, e.position, e.button});
  if (is_primary(e.button)) {
    state_ = Pressed{*c, e.position, time};
  } else {
    state_ = Held{e.button, c};
  }
}

void GestureRecognizer::pointer_up(const layout::Layout& layout, const RawKind::PointerUp& e,
                                   double time, Events& out) {
  // Each branch tells whether this release ends the current press. The state is replaced only
  // after the visit, because the branches hold references into it.
  const bool taken = std::visit(
      Overloaded{
          [](const Idle&) { return false; },
          [&](const Held& h) {
            if (!(h.button == e.button)) return false;
            if (h.control) {
              out.emplace_back(*h.control,
                               ControlEvent::Release{e.modifiers, e.position, e.button});
            }
            return true;
          },
          [&](const Pressed& p) {
            if (!is_primary(e.button)) return false;
            // Release comes before Click, and both go to the pressed control without a new hit
            // test, so they arrive even if the pointer has slipped off it within the drag
            // threshold.
            out.emplace_back(p.control, ControlEvent::Release{e.modifiers, e.position, e.button});
            std::uint8_t count = 1;
            // The gap runs from the previous release to this press. With a limit of 400, a release
            // at 100 and a press at 300 on the same control give count 2, however long the second
            // press lasts. The count stays at 255 instead of wrapping to 0.
            if (last_click_ && last_click_->control == p.control &&
                p.time - last_click_->time <= double_click_ms_) {
              count = last_click_->count == 255 ? 255 : last_click_->count + 1;
            }
            last_click_ = LastClick{time, p.control, count};
            out.emplace_back(p.control, ControlEvent::Click{e.modifiers, count});
            return true;
          },
          [&](const Dragging& d) {
            if (!is_primary(e.button)) return false;
            out.emplace_back(d.control, ControlEvent::Release{e.modifiers, e.position, e.button});
            // The drop target is whatever lies under the release, and may be nothing. It is looked
            // up before the hover changes.
            out.emplace_back(d.control,
                             ControlEvent::DragEnd{hit(layout, e.position), e.modifiers});
            last_click_.reset();  // a drag breaks a double click
            return true;
          },
      },
      state_);
  if (!taken) return;
  state_ = Idle{};
  set_hover(hit(layout, e.position), out, time);
}

void GestureRecognizer::pointer_move(const layout::Layout& layout, const RawKind::PointerMove& e,
                                     double time, Events& out) {
  // A position that is no number would poison every later drag delta.
  if (!finite(e.position)) return;
  const geom::Point p = e.position;
  std::visit(Overloaded{
                 [&](const Idle&) {
                   // Enter and Leave go out before HoverMove, so a control sees its Enter first.
                   set_hover(hit(layout, p), out, time);
                   if (!hovered_) return;
                   out.emplace_back(*hovered_, ControlEvent::HoverMove{p});
                   // Each idle move restarts the timer, so a hover hold needs a pointer at rest
                   // and not just one inside the control.
                   hover_start_ = time;
                 },
                 [](const Held&) {},
                 [&](const Pressed& pressed) {
                   const geom::Point q = pressed.point;
                   const float dx = p.x - q.x;
                   const float dy = p.y - q.y;
                   // The distance must exceed the threshold: at 4, a move by (4, 0) is still a
                   // click, while (3, 4) has length 5 and starts a drag.
                   if (!(std::hypot(dx, dy) > drag_threshold_)) return;
                   // Copied because assigning the new state below destroys the object that pressed
                   // refers to.
                   const ControlId c = pressed.control;
                   out.emplace_back(c, ControlEvent::DragStart{e.modifiers, q});
                   // The first delta covers the whole way from the press point, so the distance
                   // spent on the threshold is not lost and the deltas add up to the full
                   // movement.
                   out.emplace_back(c, ControlEvent::DragMove{e.modifiers, dx, dy, p});
                   state_ = Dragging{c, p};
                 },
                 [&](Dragging& dragging) {
                   const geom::Point l = dragging.last;
                   out.emplace_back(dragging.control,
                                    ControlEvent::DragMove{e.modifiers, p.x - l.x, p.y - l.y, p});
                   dragging.last = p;
                 },
             },
             state_);
}

void GestureRecognizer::tick(double time, Events& out) {
  if (!hover_start_ || !hovered_ || !std::holds_alternative<Idle>(state_)) return;
  if (!(time - *hover_start_ >= hover_delay_ms_)) return;
  // Cleared so that one rest gives one HoverHold; the next idle move arms it again.
  hover_start_.reset();
  out.emplace_back(*hovered_, ControlEvent::HoverHold{});
}

// Ends a press of whatever kind without a pointer position. Only a drag is told, with no drop
// target. Focus, hover and the last click stay as they are.
void GestureRecognizer::cancel(Events& out) {
  if (const auto* dragging = std::get_if<Dragging>(&state_)) {
    out.emplace_back(dragging->control, ControlEvent::DragEnd{std::nullopt, {}});
  }
  state_ = Idle{};
}

void GestureRecognizer::set_shown_pages(const layout::Layout& layout,
                                        std::span<const std::uint16_t> pages) {
  shown_pages_.assign(pages.begin(), pages.end());
  // An id is also the index into the layout's controls, so an id beyond the end of a new layout
  // counts as hidden.
  const auto shown = [&](ControlId id) {
    return id.value < layout.controls.size() && layout.controls[id.value].shown_with(pages);
  };
  // Hidden controls lose hover and focus without a Leave event, since there is no event list here.
  // A press in progress is kept.
  if (hovered_ && !shown(*hovered_)) {
    hovered_.reset();
    hover_start_.reset();
  }
  if (focused_ && !shown(*focused_)) focused_.reset();
}

void GestureRecognizer::set_hover(std::optional<ControlId> hovered, Events& out, double time) {
  // Staying on the same control must not touch the timer or repeat Enter.
  if (hovered == hovered_) return;
  if (hovered_) out.emplace_back(*hovered_, ControlEvent::Leave{});
  if (hovered) out.emplace_back(*hovered, ControlEvent::Enter{});
  hovered_ = hovered;
  if (hovered) {
    hover_start_ = time;
  } else {
    hover_start_.reset();
  }
}

}  // namespace quillframe_core::gesture
