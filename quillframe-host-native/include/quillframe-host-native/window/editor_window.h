#pragma once
// The open editor as a child view of the host's view, and its frame loop: routes window
// events to the editor view, renders the view into a pixmap and presents it, keeps the
// window at the base size times the zoom, and ticks the view from two 16 ms timers (the
// plug-in's and the window's), of which only the first of two ticks within 8 ms reaches
// the view. A host that resizes the window itself gets the zoom step that fits the new
// size and keeps the window at its own size; the owner reads the step from
// `EmbeddedWindow::shown`, and asks the host for the step's own size only once the host
// has left the window alone (`EmbeddedWindow::step_to_ask`).
//
// A zoom step's rasters are made on a worker thread (`StepWorker`) while the last whole
// frame stays up, the editor's background around it; the new step is applied and drawn
// whole once they are ready.
//
// Main thread only, but for that worker. Re-entrancy: every operation marks the shared `Inner` in use for its
// duration; a callback that arrives while it is in use defers its work (a resize, a
// redraw) to the next window timer or gives the event back to the host. Nothing waits.
// The editor state has an in-use mark of its own (`FrameView::state_in_use`); what needs
// the state is skipped while it is set.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillframe-core/input.h"
#include "quillframe-core/pixmap.h"
#include "quillframe-host-native/window/layer.h"
#include "quillframe-host-native/window/step_worker.h"
#include "quillframe-host-native/window/translator.h"

namespace quillframe_host_native::window {

// Milliseconds since the first call in this process, from a monotonic clock.
double clock_ms();
using Clock = double (*)();

// How long a size the window was given must stand before the host is asked for the zoom
// step's own size. A host that sizes the window through a drag sends sizes closer together
// than this (a pointer move or two apart, each read an idle or two late); an answer to one
// of them would come after a newer size and undo it.
inline constexpr double HOST_SIZE_SETTLE_MS = 150.0;

// The editor's undo and redo requests, drained in order by the window timer. Per thread.
namespace menu {
void request_undo();
void request_redo();
}  // namespace menu

// What the window needs of the editor view and of the editor state it draws over.
class FrameView {
 public:
  virtual ~FrameView() = default;
  // The editor state is in use further up the stack: what needs it is skipped.
  virtual bool state_in_use() const = 0;
  virtual void handle(const quillframe_core::input::RawKind& event, double now) = 0;
  virtual void tick(double now) = 0;
  // Draws what changed into the pixmap (of `frame_size`); returns the device rects it
  // wrote, valid until the next call.
  virtual std::span<const quillframe_core::geom::PixelRect> render(
      quillframe_core::draw::PixmapView pixmap) = 0;
  virtual std::uint8_t cursor() = 0;
  virtual bool takes_text() = 0;
  virtual bool panel_open() = 0;
  // The view has damage to draw.
  virtual bool has_damage() = 0;
  // Ends a pointer interaction in progress (the window is closing).
  virtual void cancel() = 0;
  virtual void set_scale(float scale) = 0;
  // Work for the window's worker that makes what a later `set_scale(scale)` needs; none
  // when that is ready (or the view makes nothing ahead). `adopt` takes it back once run.
  virtual std::unique_ptr<StepWork> prepare(float /*scale*/) { return nullptr; }
  virtual void adopt(std::unique_ptr<StepWork> /*work*/) {}
  // The frame size in device pixels at the current scale; never empty.
  virtual std::uint32_t frame_width() = 0;
  virtual std::uint32_t frame_height() = 0;
  virtual void set_badge(std::string_view text) = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;
};

struct WindowOptions {
  std::string title;
  float base_width = 0.0f;  // points at zoom 1
  float base_height = 0.0f;
  float zoom = 1.0f;
  bool zoom_keys = false;  // digits 1 to 5 choose a zoom step
  bool text_keys = true;   // keys reach the view only while it takes text, and Escape
                           // while a panel is open
  // Shown where the window has no frame yet (the editor's background).
  quillframe_core::draw::Rgba8 background{0, 0, 0, 255};
};

enum class Dirty : std::uint8_t { Clean = 0, PresentPending = 1, Redraw = 2 };

// The window state that the handler and the plug-in's ticker share.
class Inner {
 public:
  Inner(WindowContext& context, std::unique_ptr<FrameView> view,
        std::unique_ptr<Presenter> presenter, const WindowOptions& options, Clock clock);
  ~Inner();  // cancels the view's interaction unless the editor state is in use

  Result<void> apply_scale(double backing);
  // The zoom step (at a backing scale) shown next: at once when the view has nothing to
  // make for it, else once the worker has made it, the last frame staying up meanwhile.
  Result<void> change_scale(double backing);
  // Takes what the worker made: the step waited for is applied (true); a neighbour's
  // rasters are kept for later.
  bool take_made();
  // The window has `info`'s size and backing scale, which the host may have chosen: the
  // zoom step that fits the size, rescaled when the step or the backing scale changed.
  Result<void> take_size(WindowInfo info);
  // The host's own window has `size` (logical units at the window's backing scale).
  void take_host_size(LogicalSize size);
  Result<void> draw();
  void tick();
  // Asks the layer for a redraw when one is due.
  void request_redraw_when_due();
  bool redraw_due();

  FrameView& view() { return *view_; }
  Dirty dirty() const { return dirty_; }
  float zoom() const { return zoom_; }
  LogicalSize size_at(float zoom) const;
  // See `EmbeddedWindow::step_to_ask`.
  std::optional<float> step_to_ask();

 private:
  friend class EditorWindow;
  friend class EmbeddedWindow;

  // Asks the layer for the keys over the view while the view takes them, and for Escape
  // alone while a panel is open; gives them back to the host when it no longer does.
  void follow_keys();
  // Has the worker make the neighbouring zoom steps' rasters when nothing waits to be
  // drawn, so a zoom change to them shows at once.
  void make_ahead();
  // A size as the host sees it, in device pixels.
  std::pair<std::int64_t, std::int64_t> device(LogicalSize size) const;

  WindowContext& context_;
  std::unique_ptr<FrameView> view_;
  std::optional<double> last_tick_;
  quillframe_core::draw::Pixmap pixmap_;
  // Rects rendered since the last present that succeeded.
  std::vector<quillframe_core::geom::PixelRect> unshown_;
  std::unique_ptr<Presenter> presenter_;
  Translator translator_;
  float base_width_, base_height_, zoom_;
  // The window's size as the layer last reported it (or as it opened), when it or the
  // host's window around it last changed (none since it opened), and the size the owner
  // was last told to ask about.
  LogicalSize window_size_;
  std::optional<double> sized_at_;
  std::optional<LogicalSize> asked_about_;
  // The host's own window. Once it has had the window's size it wraps the editor, and a
  // size it moves to is the one the user drags: `host_choice_` holds it until the window
  // takes it or the owner sets a step. A host may copy the window's stale size back to its
  // own window after that (a size it had before, which the window still has): that older
  // size leaves the choice standing. Its last few sizes, newest last, tell such a size.
  bool host_wraps_ = false;
  std::optional<LogicalSize> host_choice_;
  std::array<std::optional<std::pair<std::int64_t, std::int64_t>>, 4> host_sizes_;
  bool zoom_keys_, text_keys_;
  Dirty dirty_ = Dirty::Redraw;
  std::uint8_t cursor_ = 0;
  bool keyboard_ = false;  // the layer was asked for the keyboard
  bool keys_ = false;      // the layer was asked for the keys over the view
  bool escape_ = false;    // the layer was asked for Escape over the view
  bool busy_ = false;      // in use
  bool shown_ = false;     // a scale was applied: the pixmap is the frame's
  bool rendered_ = false;  // the view rendered into the pixmap since it was made
  // The backing scale of the step the worker makes, and that step's device scale.
  std::optional<double> waiting_backing_;
  float waiting_scale_ = 0.0f;
  Clock clock_;
  // Last: stopped and joined before the view goes.
  StepWorker worker_;
};

// The layer's handler.
class EditorWindow final : public WindowHandler {
 public:
  EditorWindow(WindowContext& context, std::shared_ptr<Inner> inner)
      : context_(context), inner_(std::move(inner)) {}

  Result<void> draw() override;
  void damage() override;
  Result<void> resized(WindowInfo info) override;
  void host_resized(LogicalSize size) override;
  EventStatus on_event(const WindowEvent& event) override;
  void on_timer() override;

 private:
  EventStatus route(Inner& inner, const WindowEvent& event);
  // Asks for the keyboard when the view takes text, or gives it back, after the keys
  // over the view; `ask_again` asks even when it was asked for already.
  void follow_keyboard(Inner& inner, bool ask_again);

  WindowContext& context_;
  std::shared_ptr<Inner> inner_;
  std::optional<WindowInfo> pending_resize_;
  bool redraw_requested_ = false;
};

// Opens the child view: `open_child` is the layer's view creation, which calls the
// builder it is given; `make_view` builds the editor view (and installs the host
// services) with the new view's context.
using OpenChild = quillframe_core::FunctionRef<Result<std::unique_ptr<WindowHandle>>(
    const WindowSettings&, WindowBuilder)>;
using ViewFactory =
    quillframe_core::FunctionRef<Result<std::unique_ptr<FrameView>>(WindowContext&)>;

// Held by the plug-in while the editor is open; destroying it closes the editor.
class EmbeddedWindow {
 public:
  static Result<EmbeddedWindow> open(OpenChild open_child, const WindowOptions& options,
                                     ViewFactory make_view, Clock clock = clock_ms);

  EmbeddedWindow(EmbeddedWindow&&) noexcept = default;
  EmbeddedWindow& operator=(EmbeddedWindow&&) noexcept;
  ~EmbeddedWindow();

  // Errors of the layer are dropped.
  void hide();
  void show();
  // The plug-in's timer.
  void tick();
  // A zoom step (already snapped): the window takes the step's size, also when the host
  // gave it another size at the same step.
  void set_zoom(float zoom);
  // The host's scale: the window keeps its logical size in device pixels of that scale.
  void set_scale(double scale);
  void set_badge(std::string_view text);

  struct Shown {
    float zoom = 1.0f;
    LogicalSize size;  // the window's, which a host that resized it chose
  };
  // The zoom step the window renders at and the size it has; none once closed.
  std::optional<Shown> shown() const;
  // The step whose own size the owner asks the host for: once the window, and the host's
  // window around it, have stood for HOST_SIZE_SETTLE_MS (by the window's clock), the step
  // nearest the size the user gave last (the window's, or the host window's when that
  // wraps the editor and the window has not taken its newest size), when the window's size
  // differs from that step's in device pixels; once for that size (a new step forgets
  // it). None while sizes keep coming, so no answer ever concerns a size that a newer one
  // replaced. The window keeps the host's size meanwhile; an owner whose host accepts
  // calls `set_zoom`.
  std::optional<float> step_to_ask();

  WindowHandle* handle() { return window_.get(); }

 private:
  EmbeddedWindow() = default;
  void close();

  // Dropped before the window: the context dies with it.
  WindowContext* context_ = nullptr;
  std::weak_ptr<Inner> inner_;
  std::unique_ptr<WindowHandle> window_;
};

}  // namespace quillframe_host_native::window
