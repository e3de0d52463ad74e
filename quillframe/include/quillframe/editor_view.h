#pragma once
// What the open editor window drives: it turns window events into control events and
// panel input, runs the queued editor requests, polls the host's file dialogs and the top
// panel, expires the status message, pumps host values, reads the telemetry, keeps the
// compositor in step with the editor state, and renders.
//
// The window owns one view, from the opening of the editor window to its closing, and a
// handle of the editor state, which outlives the view. Every operation takes the state as
// an argument (the caller holds it for a change); the view keeps no parameter values of
// its own. Drawing is damage-driven: `sync` damages only the controls of rows the event
// log names, controls whose highlight or editor widget changed, and what panels report.
//
// Main thread only; nothing here blocks. A panel or editor widget found in use when the
// view needs it throws the handle's in-use error; a canvas control without a widget
// builder, and a logged row past the table, throw std::logic_error kinds. Construction,
// panels, tooltips and renders allocate.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillframe-core/compositor.h"
#include "quillframe-core/control_state.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/gesture.h"
#include "quillframe-core/input.h"
#include "quillframe-core/layout.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-core/raster.h"
#include "quillframe/editor_state.h"
#include "quillframe/lettering.h"
#include "quillframe/panel.h"
#include "quillframe/panel_drawn.h"
#include "quillframe/theme.h"
#include "quillframe/widget_drawn.h"

namespace quillframe::editor {

class EditorView {
 public:
  // How long the preset field shows a status message after the view first shows it.
  static constexpr double STATUS_MS = 1500.0;

  // The tooltip shown: its text, the control it describes and the scale it was made at.
  struct Tooltip {
    std::string text;
    ControlId control;
    float scale = 1.0f;
    friend bool operator==(const Tooltip&, const Tooltip&) = default;
  };
  // The state's status message as the view last saw it, with when it expires (ms).
  struct StatusCopy {
    std::string text;
    double expiry = 0.0;
  };

  // Reads the log up to its end (every logged row must be in the table), builds one
  // widget per control (editor widgets from the state's builders; the drawing core's
  // otherwise) and shows the state's pages. Everything is damaged.
  EditorView(EditorState& state, std::unique_ptr<quillframe_core::raster::RasterSource> raster);

  EditorView(const EditorView&) = delete;
  EditorView& operator=(const EditorView&) = delete;

  // One window event at `time` ms, in faceplate points. A wheel or pointer event whose
  // position or delta is not finite is dropped.
  void handle(EditorState& state, const quillframe_core::input::RawKind& event, double time);
  // The frame step at `now` ms.
  void tick(EditorState& state, double now);
  // Draws what changed into `target` (the compositor's frame size); the device rects
  // written.
  const std::vector<quillframe_core::geom::PixelRect>& render(EditorState& state,
                                                              quillframe_core::draw::PixmapView target);
  // The cursor code for the pointer (0 arrow ... 5 I-beam).
  std::uint8_t cursor(const EditorState& state) const;
  // The top panel wants the keyboard.
  bool takes_text(const EditorState& state) const;
  // Abandons the pointer gesture (a drag gets its end) and ends every editor gesture
  // still open: for a window that closes or loses its pointer.
  void cancel(EditorState& state);
  void set_scale(float scale);
  // What a later `set_scale(scale)` needs made on a worker, and taking it back (the
  // compositor's).
  std::optional<quillframe_core::compositor::Step> step(float scale) {
    return compositor_.step(*raster_, scale);
  }
  void adopt(quillframe_core::compositor::Step step) { compositor_.adopt(std::move(step), *raster_); }
  void set_badge(std::optional<std::string> text);

  // Used inside the editor: panel replies, the browser.

  // Opens a panel above the faceplate or the open panels; a first panel ends the
  // pointer's business with the faceplate first.
  void open_panel(EditorState& state, std::unique_ptr<panel::Panel> panel);
  void push_panel(std::unique_ptr<panel::Panel> panel);
  // What the top panel's reply asks for; `before` is its rect before the call.
  void apply_reply(EditorState& state, const quillframe_core::geom::Rect& before, panel::Reply reply);
  void show_panels();
  void show_tip();
  void sync(EditorState& state);
  void sync_pages(EditorState& state);
  void open_save_as(EditorState& state);
  // Where the save dialog goes over a faceplate of that size.
  static quillframe_core::geom::Rect save_as_rect(float layout_w, float layout_h);

  // What tests and the window look at.
  quillframe_core::compositor::Compositor& compositor() { return compositor_; }
  const quillframe_core::compositor::Compositor& compositor() const { return compositor_; }
  const std::vector<panel::SharedPanel>& panels() const { return panels_; }
  const std::optional<Tooltip>& tip() const { return tip_; }
  const std::optional<StatusCopy>& status() const { return status_; }
  const std::vector<quillframe_core::widget::ControlState>& states() const { return states_; }
  bool synced() const { return synced_; }

 private:
  struct EditorWidgetEntry {
    ControlId control;
    widget::SharedWidget widget;
  };

  void dispatch(EditorState& state);
  void run_request(EditorState& state, const quillframe_model::model::Request& request);
  void handle_panel_event(EditorState& state, const quillframe_core::input::RawKind& event);
  // Pops the top panel: its overlay and tooltip go, open editor gestures end.
  void close_top(EditorState& state);
  void damage_rect(const quillframe_core::geom::Rect& rect);
  void sync_status(EditorState& state);
  // The parts of `sync`, in its order. Damages the controls of the rows logged since the
  // view last read; true when any were.
  bool sync_values(EditorState& state);
  // Hover, press and focus moved: the controls they left and reached are damaged. Gives
  // the hovered control.
  std::optional<ControlId> sync_highlights();
  // True when the tooltip's control was damaged by its editor widget.
  bool sync_editor_widgets(EditorState& state);
  void sync_panels(EditorState& state);
  // The tooltip wanted now; its text is asked for again when `changed` or its control
  // or scale differ.
  void sync_tooltip(EditorState& state, std::optional<ControlId> hovered, bool changed);
  void set_status(EditorState& state, std::string text);

  quillframe_core::gesture::GestureRecognizer gestures_;
  // Filled while the compositor's widgets are built, so it comes first.
  std::vector<EditorWidgetEntry> editor_widgets_;
  quillframe_core::compositor::Compositor compositor_;
  std::vector<quillframe_core::widget::ControlState> states_;
  quillframe_core::gesture::Events events_;
  std::vector<panel::SharedPanel> panels_;
  std::optional<Tooltip> tip_;
  std::optional<StatusCopy> status_;
  quillframe_core::layout::Layout layout_;  // the state's, a view of static tables
  std::unique_ptr<quillframe_core::raster::RasterSource> raster_;
  tooltip::Lettering lettering_;
  theme::Theme theme_;
  double now_ = 0.0;
  std::optional<ControlId> drawn_hover_;
  std::optional<ControlId> drawn_active_;
  std::optional<ControlId> drawn_focus_;
  std::optional<ControlId> hold_tip_;
  std::optional<ControlId> drag_tip_;
  bool resync_ = false;
  bool synced_ = false;
  bool ticked_ = false;
};

}  // namespace quillframe::editor
