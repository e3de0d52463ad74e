/*
 * Puts an EditorState and an EditorView together in memory, feeds them timed input and keeps what
 * they send and draw for a test to inspect. Rig picks its controls from the faceplate table, gives
 * every control a binding, then creates the state, the view and a pixmap of the view's frame size,
 * in that order. Input passes through feed, which advances a clock owned by the rig, so time moves
 * only when a test moves it. Messages collect in sent by way of RecordingLink, and panel activity
 * in a shared PanelLog. Drawing is a separate step: a test must call render before it looks at
 * pixels.
 */
#pragma once
// The editor view over the product faceplate with fixture bindings, driven as a window
// drives it: tabs, the preset field, a knob on row 40, a fader on row 38, a panel button
// that opens a test panel, a menu button over a row of twelve choices, meters and the
// scope; FnBinding elsewhere. Shared by the view's tests and benchmark.

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel7t/faceplate.h"
#include "qel7t/params.h"
#include "quillframe-core/draw.h"
#include "quillframe-core/path.h"
#include "quillframe-core/shapes.h"
#include "quillframe-model/param_bindings.h"
#include "quillframe-model/request_bindings.h"
#include "quillframe-model/wrapper_bindings.h"
#include "quillframe/editor_view.h"
#include "recording_link.h"

namespace view_rig {


namespace fp = qel7t::faceplate;
using quillframe::editor::EditorState;
using quillframe::editor::EditorView;
using quillframe_bridge::event::EngineEvent;
using quillframe_core::draw::Pixmap;
using quillframe_core::geom::Point;
using quillframe_core::geom::Rect;
using quillframe_core::input::Key;
using quillframe_core::input::Modifiers;
using quillframe_core::input::PointerButton;
using quillframe_core::input::RawKind;
using quillframe_core::layout::ControlId;
using quillframe_core::layout::Kind;
using quillframe_model::binding::Binding;
using Reply = quillframe::panel::Reply;

// The rows that the fixture knob and fader edit. Tests read the model at these rows to see whether
// input got through.
constexpr std::uint32_t KNOB_ROW = 40;
constexpr std::uint32_t FADER_ROW = 38;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Takes the first match in table order. 0xFFFF means that no control has this kind; such an id
// must not reach centre, which uses it as an index.
inline ControlId first_of(Kind kind) {
  for (const auto& c : fp::CONTROLS) {
    if (c.kind.tag == kind) return c.id;
  }
  return ControlId{0xFFFF};
}

// The second button (or action) of the faceplate, after the panel button.
inline ControlId second_button() {
  int seen = 0;
  for (const auto& c : fp::CONTROLS) {
    // The kind test comes first, so seen advances only on a match: the first match compares 0 with
    // 1 and goes on, the second compares 1 with 1 and returns.
    if ((c.kind.tag == Kind::Button || c.kind.tag == Kind::Action) && seen++ == 1) return c.id;
  }
  return ControlId{0xFFFF};
}

// The first row with twelve choices: what the menu button offers.
inline std::uint32_t twelve_choice_row() {
  for (std::uint32_t row = 0; row < qel7t::PARAMS.size(); ++row) {
    if (qel7t::PARAMS[row].discrete() && qel7t::PARAMS[row].label_count() == 12) return row;
  }
  // Row 0 doubles as the answer when nothing matches, so a caller that needs twelve choices has to
  // check the label count, as the menu test does.
  return 0;
}

// Needs the exact name and gives 0xFFFF when there is none.
inline ControlId named(std::string_view name) {
  for (const auto& c : fp::CONTROLS) {
    if (c.name == name) return c.id;
  }
  return ControlId{0xFFFF};
}

// Uses the id as an index, so it relies on each control's id being its position in CONTROLS. A
// rect of {10, 10, 40, 40} gives {30, 30}.
inline Point centre(ControlId id) {
  const Rect r = fp::CONTROLS[id.value].rect;
  return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
}

// What the test panel saw, kept outside it so a test can read it after the panel is gone.
struct PanelLog {
  std::vector<RawKind> inputs;
  // Counts destructor runs, which tells a test that the view really released the panel.
  int dropped = 0;
};

// A modal box over the faceplate's middle: a move lights its hovered half, Enter closes
// it, a press begins an editor gesture on the knob's row that only the view can end.
class TestPanel final : public quillframe::panel::Panel {
 public:
  explicit TestPanel(std::shared_ptr<PanelLog> log) : log_(std::move(log)) {}
  ~TestPanel() override { ++log_->dropped; }

  Rect rect() const override { return RECT; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override {
    using quillframe::theme::Role;
    fill(target, RECT, quillframe::theme::color(Role::Background), transform);
    if (lit_ >= 0) {
      fill(target, half(lit_), quillframe::theme::color(Role::Accent), transform);
    }
  }
  std::uint8_t cursor(float, float) const override { return quillframe::panel::CURSOR_TEXT; }
  Reply input(const RawKind& event, EditorState& state) override {
    // Logged before anything is decided, so events that get a Nothing reply are counted too.
    log_->inputs.push_back(event);
    if (const auto* move = std::get_if<RawKind::PointerMove>(&event.event)) {
      // The panel's midline at x = 300 + 120 = 420 decides: 310 lights half 0, 420 lights half 1.
      // A point between the drawn boxes still lights one of them.
      const int now = move->position.x < RECT.x + RECT.w / 2.0f ? 0 : 1;
      if (now == lit_) return Reply::Nothing{};
      std::vector<Rect> damage;
      // The half that goes dark has to be damaged along with the new one, or it would stay lit on
      // screen.
      if (lit_ >= 0) damage.push_back(half(lit_));
      lit_ = now;
      damage.push_back(half(lit_));
      return Reply::Damage{std::move(damage)};
    }
    if (std::holds_alternative<RawKind::PointerDown>(event.event)) {
      state.edit([](quillframe_model::model::Edit& e) {
        // No end follows, so the gesture on the knob's row is still active when the edit returns.
        e.begin(KNOB_ROW);
        e.set(KNOB_ROW, 0.5f);
      });
      return Reply::Redraw{};
    }
    if (const auto* key = std::get_if<RawKind::Key>(&event.event); key && key->key == Key::Enter) {
      return Reply::Close{};
    }
    return Reply::Nothing{};
  }
  std::optional<Rect> opaque() const override { return quillframe::panel::standard_opaque(RECT); }

  static constexpr Rect RECT{300, 200, 240, 120};

 private:
  // Half 0 is {310, 210, 100, 40} and half 1 is {420, 210, 100, 40}, so the right box starts
  // exactly on the midline used by input.
  static Rect half(int i) { return {RECT.x + 10 + static_cast<float>(i) * 110, RECT.y + 10, 100, 40}; }
  static void fill(quillframe_core::draw::PixmapView target, const Rect& r,
                   quillframe_core::draw::Color color,
                   const quillframe_core::geom::Transform& transform) {
    if (const auto path = quillframe_core::draw::Path::rect(r)) {
      quillframe_core::draw::fill_path(target, *path, quillframe_core::widget::solid(color),
                                       transform);
    }
  }

  std::shared_ptr<PanelLog> log_;
  int lit_ = -1;
};

// Every pass of the loop pushes exactly one binding, which keeps the list in step with CONTROLS.
// The four chosen ids are tested before the kinds, so they win over the generic branches.
inline std::vector<std::unique_ptr<Binding>> fixture_bindings(ControlId knob, ControlId fader,
                                                              ControlId button, ControlId menu,
                                                              std::uint32_t menu_row) {
  using namespace quillframe_model::binding;
  std::vector<std::unique_ptr<Binding>> list;
  for (const auto& c : fp::CONTROLS) {
    if (c.id == knob) {
      list.push_back(std::make_unique<ParamKnob>(KNOB_ROW, 200.0f, 0.1f, 0.01f));
    } else if (c.id == fader) {
      list.push_back(std::make_unique<ParamFader>(FADER_ROW, 0.1f, 0.01f));
    } else if (c.id == button) {
      list.push_back(std::make_unique<PanelButton>(
          std::vector<std::uint32_t>{}, [](const quillframe_model::model::Model&) { return false; }));
    } else if (c.id == menu) {
      list.push_back(std::make_unique<FnBinding>(
          std::vector<std::uint32_t>{menu_row},
          [id = c.id, menu_row](const quillframe_core::gesture::ControlEvent& e, Edit& edit) {
            // Only a completed click asks for the dropdown; the view then opens the list. The id
            // and row are captured by value because the binding outlives this call.
            if (std::holds_alternative<quillframe_core::gesture::ControlEvent::Click>(e.event)) {
              edit.push_request({.kind = quillframe_model::model::RequestKind::dropdown,
                                 .control = id.value,
                                 .param = menu_row});
            }
          },
          [](const Model&) { return ControlState{}; }));
    } else if (c.kind.tag == Kind::Tab) {
      list.push_back(std::make_unique<TabButton>());
    } else if (c.kind.tag == Kind::Preset) {
      list.push_back(std::make_unique<PresetButton>());
    } else if (c.kind.tag == Kind::Meter || c.kind.tag == Kind::Scope) {
      list.push_back(std::make_unique<Unbound>());
    } else {
      // Ignores its events, so pressing any other control changes no parameter.
      list.push_back(std::make_unique<FnBinding>(
          std::vector<std::uint32_t>{}, [](const quillframe_core::gesture::ControlEvent&, Edit&) {},
          [](const Model&) { return ControlState{}; }));
    }
  }
  return list;
}

// A preset service whose finished dialogs a test queues.
struct QueuedIo final : quillframe::presets::PresetIo {
  std::deque<quillframe::presets::IoEvent> events;
  void export_(std::string_view, std::string_view) override {}
  void import_() override {}
  std::optional<quillframe::presets::IoEvent> take_event() override {
    // Events leave in the order they were queued, one for each call, and an empty queue gives
    // nullopt. Export and import do nothing, so a test alone decides what finishes.
    if (events.empty()) return std::nullopt;
    auto e = std::move(events.front());
    events.pop_front();
    return e;
  }
};

// Member order matters. The ids and menu_row are initialised before the constructor body uses
// them, sent outlives the state whose link refers to it, and the view is destroyed before the
// state it was built over.
struct Rig {
  const ControlId knob = first_of(Kind::Knob);
  const ControlId fader = first_of(Kind::Fader);
  const ControlId button = [] {
    const ControlId b = first_of(Kind::Button);
    return b.value != 0xFFFF ? b : first_of(Kind::Action);
  }();
  const ControlId menu = second_button();
  const std::uint32_t menu_row = twelve_choice_row();
  const ControlId meter = first_of(Kind::Meter);
  const ControlId tab0 = named("main_0");
  const ControlId tab1 = named("main_1");
  std::vector<EngineEvent> sent;
  std::shared_ptr<PanelLog> panel_log = std::make_shared<PanelLog>();
  std::unique_ptr<EditorState> state;
  std::unique_ptr<EditorView> view;
  // A placeholder until the constructor knows the frame size, which depends on the scale.
  Pixmap pixmap = Pixmap::create(1, 1).value();
  double time = 1000.0;

  explicit Rig(float scale = 1.0f) {
    state = std::make_unique<EditorState>(fp::LAYOUT, qel7t::PARAMS,
                                          fixture_bindings(knob, fader, button, menu, menu_row),
                                          std::make_unique<qel7t_test::RecordingLink>(sent));
    // A local copy lets the factory hold the log itself instead of the rig, and all panels opened
    // from the button share it.
    auto log = panel_log;
    state->set_panel(button, [log](EditorState&) { return std::make_unique<TestPanel>(log); });
    view = std::make_unique<EditorView>(*state, fresh_raster());
    view->set_scale(scale);
    const auto size = view->compositor().frame_size();
    pixmap = Pixmap::create(size.width, size.height).value();
    render();
    // Drops whatever start-up and the first frame sent, so tests see only messages caused by their
    // own input.
    sent.clear();
  }

  static std::unique_ptr<quillframe_core::raster::RasterSource> fresh_raster() {
    return std::make_unique<quillframe_core::raster::EmbeddedRaster>(fp::FACEPLATE,
                                                                     quillframe_core::raster::PAGE_FILL);
  }

  void feed(const RawKind& event, double after = 10.0) {
    // The clock moves before the event is handled: a click on a new rig presses at 1010 and
    // releases at 1020.
    time += after;
    view->handle(*state, event, time);
  }
  void down(Point p, Modifiers m = {}) { feed(RawKind::PointerDown{m, p, PointerButton::primary()}); }
  void up(Point p, Modifiers m = {}) { feed(RawKind::PointerUp{m, p, PointerButton::primary()}); }
  void move(Point p, Modifiers m = {}) { feed(RawKind::PointerMove{m, p}); }
  void click(Point p) {
    down(p);
    up(p);
  }
  void key(Key k, bool pressed = true) { feed(RawKind::Key{k, {}, pressed}); }
  void tick_at(double t) {
    // Sets the clock instead of advancing it; later events continue from t.
    time = t;
    view->tick(*state, t);
  }
  // Draws over the kept pixmap, so anything the view fails to repaint stays visible as a leftover
  // from an earlier frame.
  void render() { view->render(*state, pixmap.view()); }

  // A view built now over the same state draws the whole frame.
  Pixmap fresh_render() {
    EditorView fresh(*state, fresh_raster());
    // The scale must be copied before the frame size is read, or the two pixmaps would differ in
    // size.
    fresh.set_scale(view->compositor().scale());
    const auto size = fresh.compositor().frame_size();
    Pixmap out = Pixmap::create(size.width, size.height).value();
    fresh.render(*state, out.view());
    return out;
  }
};

}  // namespace view_rig
