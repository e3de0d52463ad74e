/*
 * Turns input events and timer ticks into changes of an EditorState, and keeps the drawn picture
 * in step with it. Events go to the top panel if one is open, otherwise through the gesture
 * recogniser and dispatch to the bindings, whose requests may open panels. sync then compares the
 * state with what was last drawn and marks the differences as damage, which render draws. panels_
 * and the compositor's overlays hold the same panels in the same order, the last on top, so they
 * must change together.
 */
#include "quillframe/editor_view.h"

#include <bit>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "quillframe-core/widget_for.h"
#include "quillframe/browser_menus.h"
#include "quillframe/drop_down.h"
#include "quillframe/list.h"
#include "quillframe/live_meter.h"
#include "quillframe/live_scope.h"
#include "quillframe/preset_actions.h"
#include "quillframe/preset_field.h"
#include "quillframe/tip.h"

namespace quillframe::editor {

namespace gesture = quillframe_core::gesture;
namespace input = quillframe_core::input;
namespace log = quillframe_model::log;
using quillframe_core::geom::Point;
using quillframe_core::geom::Rect;
using quillframe_core::layout::Kind;
using quillframe_model::model::Edit;
using quillframe_model::model::Request;
using quillframe_model::model::RequestKind;

namespace {

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Pointer and wheel events whose numbers are not finite: a NaN scroll would blank a list
// for good.
bool unusable(const input::RawKind& event) {
  return std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, input::RawKind::Wheel>) {
          return !finite(e.position) || !finite(e.delta);
        } else if constexpr (std::is_same_v<E, input::RawKind::PointerDown> ||
                             std::is_same_v<E, input::RawKind::PointerUp> ||
                             std::is_same_v<E, input::RawKind::PointerMove>) {
          return !finite(e.position);
        } else {
          return false;
        }
      },
      event.event);
}

// Left and top edges inside, right and bottom outside.
bool inside(const Rect& r, Point p) {
  // With x 5 and w 10, 5 is inside and 15 is not, so two rectangles side by side do not both claim
  // their shared edge.
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.w && p.y < r.y + r.h;
}

std::optional<Point> position_of(const input::RawKind& event) {
  return std::visit(
      [](const auto& e) -> std::optional<Point> {
        // Chosen at compile time by whether the event has a position member, so a new event type
        // with one is covered without a change here.
        if constexpr (requires { e.position; }) {
          return e.position;
        } else {
          return std::nullopt;
        }
      },
      event.event);
}

// The fallback for bindings that leave the cursor to the control's kind; kinds not listed get the
// hand.
std::uint8_t kind_cursor(Kind kind) {
  switch (kind) {
    case Kind::Knob:
    case Kind::Fader:
    case Kind::Selector:
      return panel::CURSOR_UP_DOWN;
    case Kind::Scope:
    case Kind::Meter:
    case Kind::Canvas:
      return panel::CURSOR_ARROW;
    default:
      return panel::CURSOR_HAND;
  }
}

// Ends every gesture the editor left open and sends the ends, so that undo works again
// and the host sees each gesture end.
void end_open_gestures(EditorState& state) {
  if (!state.model.any_gesture_active()) return;
  state.edit([](Edit& e) { e.end_all(); });
}

}  // namespace

// The lambda that builds compositor_ also fills editor_widgets_, so editor_widgets_ must be
// declared, and thus constructed, before compositor_.
EditorView::EditorView(EditorState& state,
                       std::unique_ptr<quillframe_core::raster::RasterSource> raster)
    : gestures_(gesture::GestureRecognizer::DOUBLE_CLICK_MS, gesture::GestureRecognizer::HOVER_DELAY_MS,
                gesture::GestureRecognizer::DRAG_THRESHOLD),
      compositor_([&] {
        // Events logged before this view existed need no damage, because the new widgets draw from
        // current values. They are read off here, and each row is still checked against the table.
        const log::Runs logged = state.model.log().read(state.view_cursor);
        for (std::size_t i = 0; i < logged.size(); ++i) {
          if (logged[i].index >= state.model.size()) {
            throw std::out_of_range("logged row " + std::to_string(logged[i].index) +
                                    " beyond the table of " + std::to_string(state.model.size()));
          }
        }
        state.compact_log();

        const auto& layout = state.layout();
        std::vector<std::unique_ptr<quillframe_core::widget::Widget>> widgets;
        widgets.reserve(layout.controls.size());
        quillframe_core::raster::SkinCache skins;
        for (const auto& control : layout.controls) {
          const WidgetBuilder* builder = nullptr;
          for (const auto& [id, b] : state.widget_builders()) {
            if (id == control.id) builder = &b;
          }
          std::unique_ptr<widget::EditorWidget> editor_widget;
          // A registered builder wins over the built-in widget of the kind, which is also how a
          // Canvas gets its picture.
          if (builder) {
            editor_widget = (*builder)(state);
          } else if (control.kind.tag == Kind::Preset) {
            editor_widget = std::make_unique<::quillframe::presets::PresetField>();
          } else if (control.kind.tag == Kind::Scope) {
            editor_widget = std::make_unique<widget::LiveScope>(state);
          } else if (control.kind.tag == Kind::Meter) {
            editor_widget = std::make_unique<widget::LiveMeter>(state, control.id);
          }
          // Testing builder as well means that a null widget from a builder is not quietly
          // replaced by a stock one.
          if (builder || editor_widget) {
            // The view and the compositor share one widget: sync_editor_widgets updates it through
            // this list, and the compositor draws it through the wrapper.
            widget::SharedWidget shared(std::move(editor_widget), "editor widget");
            editor_widgets_.push_back({control.id, shared});
            widgets.push_back(std::make_unique<widget::Drawn>(std::move(shared)));
          } else if (control.kind.tag == Kind::Dropdown) {
            // The choices come from the binding's first row; without rows the field gets an empty
            // list.
            const auto rows = state.controller.binding(control.id).params();
            widgets.push_back(std::make_unique<dropdown::DropDownField>(
                rows.empty() ? std::vector<std::string>{}
                             : dropdown::choices(state.params()[rows.front()])));
          } else if (control.kind.tag == Kind::Canvas) {
            throw std::logic_error("control \"" + state.svg_id(control.id) +
                                   "\" has nothing to paint it: give it a widget with "
                                   "EditorState::set_widget");
          } else {
            widgets.push_back(quillframe_core::widget::widget_for(control, skins));
          }
        }
        return quillframe_core::compositor::Compositor::with_widgets(layout, std::move(widgets));
      }()),
      states_(state.layout().controls.size()),
      layout_(state.layout()),
      raster_(std::move(raster)),
      lettering_(tooltip::Lettering::shared()),
      theme_(state.theme) {
  if (!raster_) throw std::invalid_argument("the editor view needs a raster source");
  // The state may already show pages other than those a new compositor starts with.
  sync_pages(state);
}

// Input.

void EditorView::handle(EditorState& state, const input::RawKind& event, double time) {
  if (unusable(event)) return;
  // Only sync sets this again. If dispatch finds nothing worth a sync, as for a plain hover move,
  // render still sees that one is due.
  synced_ = false;
  now_ = time;
  state.now = time;

  const auto* kind = &event.event;
  if (std::holds_alternative<input::RawKind::PointerLeft>(*kind)) {
    state.pointer.reset();
  } else if (std::holds_alternative<input::RawKind::PointerDown>(*kind) ||
             std::holds_alternative<input::RawKind::PointerUp>(*kind) ||
             std::holds_alternative<input::RawKind::PointerMove>(*kind)) {
    // Wheel events have a position too, but they do not move the stored pointer.
    state.pointer = position_of(event);
  }
  if (const auto* drop = std::get_if<input::RawKind::Drop>(kind)) {
    // A drop that is taken as a preset import ends here; other drops go on to the panel or the
    // gestures.
    if (presets::import_drop(state, *drop)) {
      sync(state);
      return;
    }
  }

  // While a panel is open the controls behind it get no events.
  if (!panels_.empty()) {
    handle_panel_event(state, event);
    sync(state);
    return;
  }

  // These events end a hold tip at once, before the recogniser sees them. Keys and pointer
  // releases are not among them and do not end it by themselves.
  const bool ends_hold = std::holds_alternative<input::RawKind::PointerDown>(*kind) ||
                         std::holds_alternative<input::RawKind::PointerMove>(*kind) ||
                         std::holds_alternative<input::RawKind::PointerLeft>(*kind) ||
                         std::holds_alternative<input::RawKind::Wheel>(*kind) ||
                         std::holds_alternative<input::RawKind::FocusLost>(*kind) ||
                         std::holds_alternative<input::RawKind::Drop>(*kind);
  if (ends_hold && hold_tip_) {
    hold_tip_.reset();
    // The event may produce no gesture at all, and dispatch would then skip the sync that takes
    // the tip down.
    resync_ = true;
  }
  gestures_.handle(state.layout(), event, now_, events_);
  dispatch(state);
}

void EditorView::handle_panel_event(EditorState& state, const input::RawKind& event) {
  // Read before the panel handles the event, since the panel may move or change size and its old
  // area must then be redrawn too.
  const Rect before = panels_.back().read()->rect();
  const auto pos = position_of(event);
  bool to_panel = false;
  bool close = false;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // A press outside the panel closes it and goes no further. Pointer and wheel events carry
        // a position, so pos has a value in the branches that use it.
        if constexpr (std::is_same_v<E, input::RawKind::PointerDown>) {
          (inside(before, *pos) ? to_panel : close) = true;
        } else if constexpr (std::is_same_v<E, input::RawKind::Wheel>) {
          to_panel = inside(before, *pos);
        } else if constexpr (std::is_same_v<E, input::RawKind::PointerUp> ||
                             std::is_same_v<E, input::RawKind::PointerMove> ||
                             std::is_same_v<E, input::RawKind::PointerLeft>) {
          // Moves, releases and leaves reach the panel wherever the pointer is, so a drag that
          // starts inside it can end outside.
          to_panel = true;
        } else if constexpr (std::is_same_v<E, input::RawKind::Key>) {
          (e.key == input::Key::Escape && e.pressed ? close : to_panel) = true;
        }
      },
      event.event);
  // Set by a press outside or by Escape going down; other keys, and the release of Escape, go to
  // the panel. Events that set neither flag are dropped.
  if (close) {
    close_top(state);
  } else if (to_panel) {
    panel::Reply reply = panels_.back().change()->input(event, state);
    apply_reply(state, before, std::move(reply));
  }
}

// Hands the queued gesture events to the bindings in order, with a flush after each so the engine
// receives their changes one event at a time, and then runs the requests they left in the model.
// It syncs only if there was more than plain hover moves: another gesture event, a logged change,
// a request or a pending resync.
void EditorView::dispatch(EditorState& state) {
  // A request may open a panel, which dispatches again: walk what is queued now only.
  gesture::Events events = std::exchange(events_, {});
  bool needed = resync_;
  // A different end after the loop shows that a binding logged something.
  const log::Cursor logged = state.model.log().end();
  for (const auto& [control, event] : events) {
    std::visit(
        [&, id = control](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (!std::is_same_v<E, gesture::ControlEvent::HoverMove>) needed = true;
          if constexpr (std::is_same_v<E, gesture::ControlEvent::Press> ||
                        std::is_same_v<E, gesture::ControlEvent::Leave>) {
            hold_tip_.reset();
          } else if constexpr (std::is_same_v<E, gesture::ControlEvent::DragStart>) {
            // Held until the drag ends, so the tip stays with the dragged control even after the
            // pointer has left it.
            drag_tip_ = id;
          } else if constexpr (std::is_same_v<E, gesture::ControlEvent::DragEnd>) {
            drag_tip_.reset();
          } else if constexpr (std::is_same_v<E, gesture::ControlEvent::HoverHold>) {
            hold_tip_ = id;
          }
        },
        event.event);
    state.controller.handle_control(state.model, control, event);
    state.flush_engine();
  }
  // Taken out as a whole before the first one runs, because a request that opens a panel
  // dispatches again and would take the remaining ones itself.
  std::vector<Request> requests = state.model.take_requests();
  if (!requests.empty() || state.model.log().end() != logged) needed = true;
  for (const Request& request : requests) run_request(state, request);
  if (needed) sync(state);
}

void EditorView::run_request(EditorState& state, const Request& request) {
  const auto& layout = state.layout();
  const ControlId control{request.control};
  switch (request.kind) {
    case RequestKind::panel:
      if (const PanelOpener* opener = state.panel_opener(control)) {
        // An opener may return null, and then no panel opens.
        if (auto opened = (*opener)(state)) open_panel(state, std::move(opened));
      }
      break;
    case RequestKind::tab:
      // The control number comes from the request, so it is checked before it indexes the layout.
      if (control.value < layout.controls.size()) {
        const auto& c = layout.controls[control.value];
        if (c.kind.tag == Kind::Tab) {
          if (const auto group = layout.page_group(c.group)) state.show_page(*group, c.kind.payload);
        }
      }
      break;
    case RequestKind::save_as:
      open_save_as(state);
      break;
    case RequestKind::match_level:
      // Meter numbers above 3 all become pair 4, so the cast cannot wrap a large number round to a
      // low pair: 9 asks for pair 4. match_level then refuses a pair that is not in engine_pairs.
      state.match_level(request.meter > 3 ? 4u : static_cast<std::uint32_t>(request.meter),
                        request.param, request.level);
      break;
    case RequestKind::dropdown:
      open_panel(state, dropdown::menu(state, control, request.param, compositor_.scale()));
      break;
    case RequestKind::browse:
      if (auto browser = presets::browser_for(state)) open_panel(state, std::move(browser));
      break;
    case RequestKind::step_preset:
      if (auto message = state.step_preset(request.flag != 0)) set_status(state, std::move(*message));
      break;
    case RequestKind::save:
      // There are three outcomes: an error becomes the status, a preset without a name goes on to
      // the save-as dialog, and a finished save is reported by name.
      if (auto saved = state.save_preset_in_place(); !saved) {
        set_status(state, saved.error());
      } else if (*saved == presets::SaveInPlace::needs_name) {
        open_save_as(state);
      } else {
        set_status(state, "Saved \u201c" + state.current.name.value_or("") + "\u201d");
      }
      break;
    case RequestKind::init:
      state.init_preset();
      break;
    case RequestKind::random:
      state.randomise_preset_seeded(state.randomise_preset());
      break;
  }
}

// Gestures end in two stages. The recogniser's cancel events go through the bindings first, and
// then whatever is still open in the model is closed.
void EditorView::cancel(EditorState& state) {
  synced_ = false;
  gestures_.cancel(events_);
  dispatch(state);
  end_open_gestures(state);
}

// The frame step.

void EditorView::tick(EditorState& state, double now) {
  // Once per view, the bits of the first tick's time are mixed into the random state. The xor
  // keeps what the state already held instead of replacing it.
  if (!ticked_) {
    state.current.random_state ^= std::bit_cast<std::uint64_t>(now);
    ticked_ = true;
    // A status the view met before it knew the time (one that came while the editor was
    // closed) shows for its whole time from now.
    if (status_) status_->expiry = now + STATUS_MS;
  }
  now_ = now;
  state.now = now;
  // Time alone can produce events, such as a hover that has lasted long enough, so they are
  // dispatched like input.
  gestures_.tick(now, events_);
  dispatch(state);

  // This copy of the shared pointer keeps the service alive through the loop, even if handling an
  // event replaces the one in the state.
  if (const auto io = state.current.preset_io) {
    while (auto finished = io->take_event()) {
      std::visit(
          [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ::quillframe::presets::IoEvent::Exported>) {
              set_status(state, "Exported \u201c" + e.file_name + "\u201d");
            } else if constexpr (std::is_same_v<E, ::quillframe::presets::IoEvent::Failed>) {
              // An event that is neither an export nor a failure carries the text of a preset to
              // import.
              set_status(state, std::move(e.message));
            } else {
              state.import_and_flash(std::move(e.text));
            }
          },
          finished->value);
    }
  }

  // A library import goes on a step at a time between ticks; its progress is the status.
  state.step_import(std::chrono::steady_clock::now() + IMPORT_STEP);

  if (!panels_.empty()) {
    const Rect before = panels_.back().read()->rect();
    // Only the top panel is polled; those beneath it wait until they are on top again.
    panel::Reply reply = panels_.back().change()->poll(state);
    apply_reply(state, before, std::move(reply));
  }

  // The message lives both in the state and in status_. Clearing only the view's copy would make
  // sync_status take the text for a new message and show it for another full period.
  if (status_ && now_ >= status_->expiry) {
    // A message set since (a failed export in this tick) keeps its own time.
    if (state.current.status == status_->text) state.current.status.reset();
    status_.reset();
  }

  // Host values and meter readings are fetched just before the sync, so that they show in this
  // same tick.
  state.pump();
  state.live.step(state.link().telemetry(), now_);
  sync(state);
}

void EditorView::set_status(EditorState& state, std::string text) {
  // Writes only to the state. The timed copy is made in sync_status, so the display time runs from
  // the next sync.
  state.current.status = std::move(text);
}

// Keeping the compositor in step.

void EditorView::sync_status(EditorState& state) {
  const auto& text = state.current.status;
  if (!text) {
    // Text that has not changed keeps its first expiry, so setting the same message again while it
    // shows does not prolong it.
    status_.reset();
  } else if (!status_ || status_->text != *text) {
    status_ = StatusCopy{*text, now_ + STATUS_MS};
  }
}

// Brings the compositor up to date with the state. The tooltip comes last because it depends on
// the hovered control, on whether values were logged and on whether its control's widget changed,
// all found by the earlier steps.
void EditorView::sync(EditorState& state) {
  sync_status(state);
  resync_ = false;

  if (state.theme != theme_) {
    theme_ = state.theme;
    // Each overlay was built with a flag taken from the old theme's first colour, so the overlays
    // are made anew rather than just redrawn.
    show_panels();
    compositor_.damage_all();
  }
  const bool read_events = sync_values(state);
  if (state.pages_changed) {
    state.pages_changed = false;
    sync_pages(state);
  }
  const std::optional<ControlId> hovered = sync_highlights();
  const bool tip_control_changed = sync_editor_widgets(state);
  sync_panels(state);
  sync_tooltip(state, hovered, read_events || tip_control_changed);
  synced_ = true;
}

bool EditorView::sync_values(EditorState& state) {
  const auto by_row = state.controls_of_param();
  // If the log now starts after this cursor, some events are gone and nothing tells which controls
  // they touched, so everything is redrawn. The test has to come before the read.
  if (state.view_cursor < state.model.log().base()) compositor_.damage_all();
  const log::Runs logged = state.model.log().read(state.view_cursor);
  for (std::size_t i = 0; i < logged.size(); ++i) {
    const std::uint32_t row = logged[i].index;
    if (row >= by_row.size()) {
      throw std::out_of_range("logged row " + std::to_string(row) + " beyond the table of " +
                              std::to_string(by_row.size()));
    }
    for (const ControlId control : by_row[row]) compositor_.damage_control(control);
  }
  const bool read_events = logged.size() > 0;
  state.compact_log();
  return read_events;
}

std::optional<ControlId> EditorView::sync_highlights() {
  const auto hovered = gestures_.hovered();
  const auto active = gestures_.pressed();
  const auto focused = gestures_.focused();
  // Damages both the control that loses a highlight and the one that gains it. render takes its
  // highlights from these drawn_ members and not from the recogniser, so the picture matches what
  // was damaged here.
  const auto redamage = [&](std::optional<ControlId>& drawn, std::optional<ControlId> now) {
    if (drawn == now) return;
    if (drawn) compositor_.damage_control(*drawn);
    if (now) compositor_.damage_control(*now);
    drawn = now;
  };
  redamage(drawn_hover_, hovered);
  redamage(drawn_active_, active);
  redamage(drawn_focus_, focused);
  return hovered;
}

bool EditorView::sync_editor_widgets(EditorState& state) {
  bool tip_control_changed = false;
  for (const auto& entry : editor_widgets_) {
    if (entry.widget.change()->update(state)) {
      compositor_.damage_control(entry.control);
      // A widget can change without any logged event, so the tip of its control has to be worked
      // out again.
      if (tip_ && tip_->control == entry.control) tip_control_changed = true;
    }
  }
  return tip_control_changed;
}

// Bottom to top.
void EditorView::sync_panels(EditorState& state) {
  for (const auto& shared : panels_) {
    const panel::Changed changed = shared.change()->update(state, compositor_.scale());
    // Areas redraws just the rectangles listed and Whole the panel's full rectangle; any other
    // answer adds no damage.
    if (const auto* areas = std::get_if<panel::Changed::Areas>(&changed.value)) {
      for (const Rect& r : areas->rects) damage_rect(r);
    } else if (changed.is<panel::Changed::Whole>()) {
      damage_rect(shared.read()->rect());
    }
  }
}

// An open panel suppresses tips, and a drag tip wins over a hold tip. A hold tip also needs the
// pointer still to be over its control.
void EditorView::sync_tooltip(EditorState& state, std::optional<ControlId> hovered, bool changed) {
  std::optional<ControlId> wanted;
  if (panels_.empty()) {
    if (drag_tip_) {
      wanted = drag_tip_;
    } else if (hold_tip_ && hovered == hold_tip_) {
      wanted = hold_tip_;
    }
  }
  if (!wanted) {
    tip_.reset();
    show_tip();
    return;
  }
  const float scale = compositor_.scale();
  // The text is asked for again only if the control or scale differs or something may have
  // changed, so most ticks stop here while a tip is up.
  if (tip_ && tip_->control == *wanted && tip_->scale == scale && !changed) return;
  if (auto text = state.describe(*wanted)) {
    Tooltip next{std::move(*text), *wanted, scale};
    // The whole tip is compared, so a change to some other row does not rebuild one that reads the
    // same.
    if (tip_ != next) {
      tip_ = std::move(next);
      show_tip();
    }
  } else {
    tip_.reset();
    show_tip();
  }
}

void EditorView::sync_pages(EditorState& state) {
  const auto groups = state.layout().page_groups;
  if (groups.size() > 0x10000) throw std::length_error("page groups fit u16");
  const auto shown = state.shown_pages();
  for (std::size_t g = 0; g < groups.size() && g < shown.size(); ++g) {
    const auto group = static_cast<std::uint16_t>(g);
    if (shown[g] == compositor_.shown_pages()[g]) continue;
    compositor_.show_page(group, shown[g]);
    // The group's tabs are redrawn because their selected look depends on the page shown.
    for (const auto* tab : state.layout().tabs(group)) compositor_.damage_control(tab->id);
  }
  // Runs even if no page changed, since the constructor relies on this call to give the recogniser
  // its first pages.
  gestures_.set_shown_pages(state.layout(), compositor_.shown_pages());
}

// Drawing.

const std::vector<quillframe_core::geom::PixelRect>& EditorView::render(
    EditorState& state, quillframe_core::draw::PixmapView target) {
  const auto& status = state.current.status;
  // The first test makes the second one valid: if both agree on whether there is a message and the
  // state has one, status_ has one too.
  const bool status_differs =
      status.has_value() != status_.has_value() || (status && status_->text != *status);
  // Catches changes made to the state directly, outside handle and tick, before anything is drawn.
  if (!synced_ || state.model.log().end() > state.view_cursor || state.pages_changed ||
      state.theme != theme_ || status_differs) {
    sync(state);
  }
  compositor_.prepare();
  (void)compositor_.damage_mark();

  const auto& layout = state.layout();
  const auto shown = state.shown_pages();
  for (const auto& control : layout.controls) {
    // Controls that will not be drawn keep their older entry in states_, which saves asking their
    // bindings.
    if (!compositor_.will_draw(control.id)) continue;
    auto s = state.controller.binding(control.id).display(state.model);
    s.hovered = drawn_hover_ == control.id;
    s.pressed = drawn_active_ == control.id;
    s.focused = drawn_focus_ == control.id;
    if (control.kind.tag == Kind::Tab) {
      const auto group = layout.page_group(control.group);
      // A tab is selected when its payload is the page its group shows: payload 2 is lit while
      // shown holds 2. A tab whose group is unknown is not selected.
      s.selected = group && *group < shown.size() && shown[*group] == control.kind.payload;
    }
    states_[control.id.value] = s;
  }
  return theme::with(state.theme, compositor_, target, *raster_, states_);
}

std::uint8_t EditorView::cursor(const EditorState& state) const {
  if (!panels_.empty()) {
    const auto top = panels_.back().read();
    if (state.pointer && inside(top->rect(), *state.pointer)) {
      return top->cursor(state.pointer->x, state.pointer->y);
    }
    // With a panel open, controls beside it do not affect the cursor, as they get no events
    // either.
    return panel::CURSOR_ARROW;
  }
  // The pressed control comes before the hovered one, so the cursor does not flicker when a drag
  // passes over other controls.
  const auto control = gestures_.pressed() ? gestures_.pressed() : gestures_.hovered();
  if (!control) return panel::CURSOR_ARROW;
  const std::uint8_t own = state.controller.binding(*control).cursor();
  if (own != quillframe_model::binding::KIND_CURSOR) return own;
  return kind_cursor(state.layout().controls[control->value].kind.tag);
}

bool EditorView::takes_text(const EditorState&) const {
  // Only the top panel counts, since it is the one that receives keys.
  return !panels_.empty() && panels_.back().read()->takes_text();
}

void EditorView::set_scale(float scale) {
  synced_ = false;
  compositor_.set_scale(scale);
  // The tip was built for the old scale, so it is dropped here and the next sync builds a new one
  // if it is still wanted.
  tip_.reset();
  compositor_.set_top(nullptr);
}

void EditorView::set_badge(std::optional<std::string> text) { compositor_.set_badge(std::move(text)); }

// Panels.

void EditorView::open_panel(EditorState& state, std::unique_ptr<panel::Panel> opened) {
  // Needed only for the first panel; once one is open, the faceplate has already been released.
  if (panels_.empty()) {
    // Leave and drag-end events reach the bindings before the faceplate loses the pointer.
    gestures_.cancel(events_);
    // The leave is made by hand because real pointer events go to the panel from now on.
    gestures_.handle(state.layout(), input::RawKind::PointerLeft{}, now_, events_);
    // Often runs inside an outer dispatch. That one has already emptied events_, so only the
    // events queued just above are handled here.
    dispatch(state);
    hold_tip_.reset();
    drag_tip_.reset();
  }
  push_panel(std::move(opened));
  // push_panel has cleared tip_, so this takes the old tip off the compositor.
  show_tip();
}

void EditorView::push_panel(std::unique_ptr<panel::Panel> opened) {
  synced_ = false;
  panel::SharedPanel shared(std::move(opened), "panel");
  // The overlay and panels_ share the same panel object. The flag is true when the theme's first
  // colour is fully opaque, with an alpha of 255.
  compositor_.push_overlay(std::make_unique<panel::Drawn>(shared, theme_.colors[0].a == 255));
  panels_.push_back(std::move(shared));
  tip_.reset();
}

// Rebuilds only the wrappers, in the order of panels_; the panels themselves carry over with
// whatever they hold.
void EditorView::show_panels() {
  std::vector<std::unique_ptr<quillframe_core::compositor::Overlay>> overlays;
  overlays.reserve(panels_.size());
  for (const auto& shared : panels_) {
    overlays.push_back(std::make_unique<panel::Drawn>(shared, theme_.colors[0].a == 255));
  }
  compositor_.set_overlays(std::move(overlays));
}

void EditorView::show_tip() {
  if (!tip_) {
    compositor_.set_top(nullptr);
    return;
  }
  compositor_.set_top(std::make_unique<tooltip::Tip>(
      tip_->text, layout_.controls[tip_->control.value].rect, lettering_, layout_.w, layout_.h,
      tip_->scale));
}

// At least one panel must be open, as pop_back on an empty list is undefined; callers test for
// this first.
void EditorView::close_top(EditorState& state) {
  panels_.pop_back();
  synced_ = false;
  tip_.reset();
  compositor_.pop_overlay();
  compositor_.set_top(nullptr);
  // A gesture begun from the closed panel would otherwise stay open, since the panel gets no
  // further events to end it.
  end_open_gestures(state);
}

void EditorView::apply_reply(EditorState& state, const Rect& before, panel::Reply reply) {
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, panel::Reply::Redraw>) {
          // Both areas are needed: a panel that moved from x 10 to x 30 has to be cleared at the
          // old place and drawn at the new one.
          damage_rect(before);
          if (!panels_.empty()) damage_rect(panels_.back().read()->rect());
        } else if constexpr (std::is_same_v<R, panel::Reply::Damage>) {
          for (const Rect& rect : r.rects) damage_rect(rect);
        } else if constexpr (std::is_same_v<R, panel::Reply::Close>) {
          if (!panels_.empty()) close_top(state);
        } else if constexpr (std::is_same_v<R, panel::Reply::Push>) {
          // The current panel stays open beneath the new one, and a null panel leaves only the
          // redraw.
          damage_rect(before);
          if (r.panel) {
            push_panel(std::move(r.panel));
            show_tip();
          }
        } else if constexpr (std::is_same_v<R, panel::Reply::Replace>) {
          // Unlike a push, this closes the current panel first, which also ends its open gestures.
          // If the new panel is null, the reply amounts to a plain close.
          if (!panels_.empty()) close_top(state);
          if (r.panel) {
            push_panel(std::move(r.panel));
            show_tip();
          }
        }
      },
      reply.value);
}

Rect EditorView::save_as_rect(float layout_w, float layout_h) {
  return presets::browser_rect(layout_w, layout_h);
}

void EditorView::open_save_as(EditorState& state) {
  const auto& layout = state.layout();
  if (auto dialog = browser::save_as_dialog(state, save_as_rect(layout.w, layout.h), std::nullopt)) {
    open_panel(state, std::move(dialog));
  }
}

void EditorView::damage_rect(const Rect& rect) {
  // Callers give rectangles in layout units, while the compositor's damage is in physical pixels,
  // so the current scale is applied here.
  compositor_.damage(rect.to_physical(compositor_.scale()));
}

}  // namespace quillframe::editor
