#include "quillframe-host-native/window/editor_window.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillframe-core/num.h"
#include "quillframe-host-native/zoom.h"

namespace quillframe_host_native::window {

namespace {

// Marks an Inner in use for a scope.
class Busy {
 public:
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  bool& flag_;
};

thread_local std::vector<std::uint8_t> MENU_QUEUE;  // 0 undo, anything else redo

constexpr auto TIMER_PERIOD = std::chrono::nanoseconds(16'000'000);
constexpr double TICK_THROTTLE_MS = 8.0;
// More rects than this since the last present go out as one whole present.
constexpr std::size_t MAX_AREAS = 64;

}  // namespace

double clock_ms() {
  static const auto ORIGIN = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - ORIGIN;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) *
         1000.0;
}

namespace menu {
void request_undo() { MENU_QUEUE.push_back(0); }
void request_redo() { MENU_QUEUE.push_back(1); }
}  // namespace menu

// Inner

Inner::Inner(WindowContext& context, std::unique_ptr<FrameView> view,
             std::unique_ptr<Presenter> presenter, const WindowOptions& options, Clock clock)
    : context_(context),
      view_(std::move(view)),
      pixmap_(quillframe_core::draw::Pixmap::create(1, 1).value()),
      presenter_(std::move(presenter)),
      base_width_(options.base_width),
      base_height_(options.base_height),
      zoom_(options.zoom),
      window_size_(size_at(options.zoom)),
      zoom_keys_(options.zoom_keys),
      text_keys_(options.text_keys),
      clock_(clock) {
  translator_.rescale(static_cast<double>(zoom_), context.backing_scale());
}

Inner::~Inner() {
  if (view_ && !view_->state_in_use()) view_->cancel();
}

LogicalSize Inner::size_at(float zoom) const {
  return {static_cast<double>(base_width_ * zoom), static_cast<double>(base_height_ * zoom)};
}

Result<void> Inner::apply_scale(double backing) {
  translator_.rescale(static_cast<double>(zoom_), backing);
  view_->set_scale(static_cast<float>(translator_.scale));
  const std::uint32_t w = view_->frame_width();
  const std::uint32_t h = view_->frame_height();
  if (w == 0 || h == 0) throw std::logic_error("non-empty editor");
  // The new scale damages the whole frame, so its first render covers the pixmap.
  auto pixmap = quillframe_core::draw::Pixmap::create_for_overwrite(w, h);
  if (!pixmap) return quillframe_core::fail(pixmap.error());
  pixmap_ = std::move(pixmap).value();
  unshown_.clear();
  dirty_ = Dirty::Redraw;
  shown_ = true;
  rendered_ = false;
  waiting_backing_.reset();
  return {};
}

Result<void> Inner::change_scale(double backing) {
  const auto scale = static_cast<float>(static_cast<double>(zoom_) * backing);
  if (waiting_backing_ && waiting_scale_ == scale) return {};
  auto work = view_->prepare(scale);
  if (!work) return apply_scale(backing);
  waiting_backing_ = backing;
  waiting_scale_ = work->scale();
  worker_.start(std::move(work));
  return {};
}

bool Inner::take_made() {
  auto work = worker_.take();
  if (!work) return false;
  const bool waited = waiting_backing_ && work->scale() == waiting_scale_;
  view_->adopt(std::move(work));
  if (!waited) return false;
  // A step that could not be made here is made by the render, as without a worker.
  return apply_scale(*waiting_backing_).ok();
}

Result<void> Inner::take_size(WindowInfo info) {
  if (!(info.size == window_size_)) {
    sized_at_ = clock_();
    // The window followed the host's window: its size is the user's again.
    if (host_choice_ && device(info.size) == device(*host_choice_)) host_choice_.reset();
  }
  window_size_ = info.size;
  const float z =
      zoom::zoom_for_size(base_width_, base_height_, info.size.width, info.size.height);
  // A size within the step shows the frame as it is; what a larger size uncovers is
  // exposed and presented again.
  if (static_cast<double>(z) * info.backing_scale == translator_.scale &&
      info.backing_scale == translator_.backing && shown_) {
    zoom_ = z;
    // Back to the step shown: a step still being made is no longer wanted.
    waiting_backing_.reset();
    return {};
  }
  zoom_ = z;
  return change_scale(info.backing_scale);
}

void Inner::take_host_size(LogicalSize size) {
  sized_at_ = clock_();
  const auto px = device(size);
  const bool had = std::find(host_sizes_.begin(), host_sizes_.end(), px) != host_sizes_.end();
  std::shift_left(host_sizes_.begin(), host_sizes_.end(), 1);
  host_sizes_.back() = px;
  if (px == device(window_size_)) {
    host_wraps_ = true;
    // Back to a size it had, which the window kept: the window's stale size copied, not
    // the user's. A size it never had is the host following the window.
    if (!had) host_choice_.reset();
    return;
  }
  if (host_wraps_) host_choice_ = size;
}

std::pair<std::int64_t, std::int64_t> Inner::device(LogicalSize size) const {
  return {quillframe_core::round_to<std::int64_t>(size.width * translator_.backing),
          quillframe_core::round_to<std::int64_t>(size.height * translator_.backing)};
}

std::optional<float> Inner::step_to_ask() {
  if (sized_at_ && clock_() - *sized_at_ < HOST_SIZE_SETTLE_MS) return std::nullopt;
  const LogicalSize target = host_choice_.value_or(window_size_);
  const float z =
      host_choice_ ? zoom::zoom_for_size(base_width_, base_height_, target.width, target.height)
                   : zoom_;
  // Compared as the host sees them, in device pixels.
  if (device(window_size_) == device(size_at(z)) || asked_about_ == target) return std::nullopt;
  asked_about_ = target;
  return z;
}

Result<void> Inner::draw() {
  // Before the first step is made the window shows the editor's background.
  if (!shown_) return {};
  if (!view_->state_in_use()) {
    const auto drawn = view_->render(pixmap_.view());
    unshown_.insert(unshown_.end(), drawn.begin(), drawn.end());
    rendered_ = true;
  }
  // A pixmap not rendered yet holds no frame: the last one stays up, the redraw due.
  if (!rendered_) return {};
  // The screen holds the pixmap but for what was rendered since: only that goes out.
  const bool whole = dirty_ != Dirty::Clean || unshown_.size() > MAX_AREAS;
  auto shown = whole ? presenter_->present(pixmap_.view())
                     : presenter_->present_areas(pixmap_.view(), unshown_);
  if (shown) {
    dirty_ = Dirty::Clean;
    unshown_.clear();
  } else if (unshown_.size() > MAX_AREAS) {
    // Presents keep failing: the next that succeeds shows the whole pixmap.
    unshown_.clear();
    if (dirty_ == Dirty::Clean) dirty_ = Dirty::PresentPending;
  }
  return shown;
}

void Inner::tick() {
  const double now = clock_();
  if (last_tick_ && now - *last_tick_ < TICK_THROTTLE_MS) return;
  last_tick_ = now;
  if (view_->state_in_use()) return;
  view_->tick(now);
  make_ahead();
}

void Inner::make_ahead() {
  if (waiting_backing_ || dirty_ != Dirty::Clean || view_->has_damage() || worker_.busy()) return;
  const auto& steps = zoom::ZOOM_STEPS;
  const auto at = std::find(steps.begin(), steps.end(), zoom_);
  if (at == steps.end()) return;
  // The step up first: zooming in costs the most.
  std::vector<float> scales;
  if (at + 1 != steps.end()) scales.push_back(static_cast<float>(double{*(at + 1)} * translator_.backing));
  if (at != steps.begin()) scales.push_back(static_cast<float>(double{*(at - 1)} * translator_.backing));
  for (const float scale : scales) {
    if (auto work = view_->prepare(scale)) {
      worker_.start(std::move(work));
      return;
    }
  }
}

void Inner::follow_keys() {
  // Without text keys, or with the zoom digits, every key is the view's. A panel takes
  // only Escape: every other key stays the host's (Space for its transport).
  const bool wanted = !text_keys_ || zoom_keys_ || view_->takes_text();
  if (wanted != keys_) {
    keys_ = wanted;
    context_.want_keys(wanted);
  }
  const bool escape = !wanted && view_->panel_open();
  if (escape != escape_) {
    escape_ = escape;
    context_.want_escape(escape);
  }
}

bool Inner::redraw_due() { return dirty_ == Dirty::Redraw || view_->has_damage(); }

void Inner::request_redraw_when_due() {
  if (redraw_due()) context_.request_redraw();
}

// EditorWindow

Result<void> EditorWindow::draw() {
  Inner& inner = *inner_;
  if (inner.busy_) {
    redraw_requested_ = true;
    return {};
  }
  Busy busy(inner.busy_);
  return inner.draw();
}

void EditorWindow::damage() {
  Inner& inner = *inner_;
  if (!inner.busy_ && inner.dirty_ == Dirty::Clean) inner.dirty_ = Dirty::PresentPending;
}

Result<void> EditorWindow::resized(WindowInfo info) {
  Inner& inner = *inner_;
  if (inner.busy_) {
    pending_resize_ = info;
    return {};
  }
  Busy busy(inner.busy_);
  auto applied = inner.take_size(info);
  if (applied) inner.request_redraw_when_due();
  return applied;
}

void EditorWindow::host_resized(LogicalSize size) { inner_->take_host_size(size); }

namespace {

// Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo.
std::optional<std::uint8_t> undo_command(const event::Key& key) {
  if (!key.pressed || !key.modifiers.control || key.modifiers.alt) return std::nullopt;
  if (key.key == "z" || key.key == "Z") return key.modifiers.shift ? 1 : 0;
  if (key.key == "y" || key.key == "Y") return 1;
  return std::nullopt;
}

}  // namespace

EventStatus EditorWindow::on_event(const WindowEvent& event) {
  Inner& inner = *inner_;
  if (inner.busy_) return EventStatus::Ignored;
  std::optional<float> new_zoom;
  EventStatus status;
  {
    Busy busy(inner.busy_);
    if (const auto* key = std::get_if<event::Key>(&event)) {
      if (inner.zoom_keys_ && key->pressed && !inner.view_->panel_open() &&
          !key->key.empty() && key->key[0] >= '1' && key->key[0] <= '5') {
        const float z = zoom::ZOOM_STEPS[static_cast<std::size_t>(key->key[0] - '1')];
        if (z == inner.zoom_) return EventStatus::Captured;
        inner.zoom_ = z;
        new_zoom = z;
      } else {
        const bool takes_text = inner.view_->takes_text();
        if (const auto command = undo_command(*key); command && !takes_text) {
          MENU_QUEUE.push_back(*command);
          return EventStatus::Captured;
        }
        // Escape closes the open panel; other keys stay the host's unless a field edits.
        const bool closes_panel = key->key == "Escape" && inner.view_->panel_open();
        if (inner.text_keys_ && !takes_text && !closes_panel) return EventStatus::Ignored;
      }
    }
    if (new_zoom) {
      status = EventStatus::Captured;
    } else {
      status = route(inner, event);
    }
  }
  if (new_zoom) (void)context_.resize(inner.size_at(*new_zoom));
  return status;
}

EventStatus EditorWindow::route(Inner& inner, const WindowEvent& event) {
  if (auto raw = inner.translator_.translate(event)) {
    const double now = inner.clock_();
    if (!inner.view_->state_in_use()) {
      inner.view_->handle(*raw, now);
      const std::uint8_t code = inner.view_->cursor();
      if (code != inner.cursor_) {
        inner.cursor_ = code;
        (void)context_.set_cursor(code);
      }
      // A press while a field edits asks again: the host or a window manager may have
      // taken the keyboard since the field opened.
      follow_keyboard(inner, std::holds_alternative<event::ButtonPressed>(event));
    }
  }
  inner.request_redraw_when_due();
  if (std::holds_alternative<event::DragEntered>(event) ||
      std::holds_alternative<event::DragMoved>(event)) {
    return EventStatus::AcceptDropCopy;
  }
  return EventStatus::Captured;
}

void EditorWindow::follow_keyboard(Inner& inner, bool ask_again) {
  inner.follow_keys();
  const bool wanted = inner.view_->takes_text();
  if (wanted != inner.keyboard_ || (wanted && ask_again)) {
    inner.keyboard_ = wanted;
    context_.want_keyboard(wanted);
  }
}

void EditorWindow::on_timer() {
  Inner& inner = *inner_;
  if (inner.busy_) return;
  Busy busy(inner.busy_);
  if (pending_resize_) {
    (void)inner.take_size(*std::exchange(pending_resize_, std::nullopt));
    inner.request_redraw_when_due();
  }
  if (std::exchange(redraw_requested_, false)) inner.dirty_ = Dirty::Redraw;
  (void)inner.take_made();
  const auto commands = std::exchange(MENU_QUEUE, {});
  for (const std::uint8_t command : commands) {
    if (inner.view_->state_in_use()) continue;
    if (command == 0) {
      inner.view_->undo();
    } else {
      inner.view_->redo();
    }
  }
  inner.tick();
  if (!inner.view_->state_in_use()) follow_keyboard(inner, false);
  inner.request_redraw_when_due();
}

// EmbeddedWindow

Result<EmbeddedWindow> EmbeddedWindow::open(OpenChild open_child, const WindowOptions& options,
                                            ViewFactory make_view, Clock clock) {
  const WindowSettings settings{
      options.title,
      {static_cast<double>(options.base_width * options.zoom),
       static_cast<double>(options.base_height * options.zoom)},
      options.background};
  EmbeddedWindow result;
  auto builder = [&](WindowContext& context) -> Result<std::unique_ptr<WindowHandler>> {
    auto presenter = context.make_presenter();
    if (!presenter) return quillframe_core::fail(presenter.error());
    auto view = make_view(context);
    if (!view) return quillframe_core::fail(view.error());
    if (auto timer = context.start_timer(TIMER_PERIOD); !timer) {
      return quillframe_core::fail(timer.error());
    }
    auto inner = std::make_shared<Inner>(context, std::move(view).value(),
                                         std::move(presenter).value(), options, clock);
    {
      Busy busy(inner->busy_);
      if (auto scaled = inner->change_scale(context.backing_scale()); !scaled) {
        return quillframe_core::fail(scaled.error());
      }
      if (auto drawn = inner->draw(); !drawn) return quillframe_core::fail(drawn.error());
      if (!inner->view_->state_in_use()) inner->follow_keys();
    }
    result.context_ = &context;
    result.inner_ = inner;
    return std::unique_ptr<WindowHandler>(std::make_unique<EditorWindow>(context, inner));
  };
  auto window = open_child(settings, builder);
  if (!window) return quillframe_core::fail(window.error());
  result.window_ = std::move(window).value();
  return result;
}

EmbeddedWindow& EmbeddedWindow::operator=(EmbeddedWindow&& other) noexcept {
  if (this != &other) {
    close();
    context_ = std::exchange(other.context_, nullptr);
    inner_ = std::move(other.inner_);
    window_ = std::move(other.window_);
  }
  return *this;
}

EmbeddedWindow::~EmbeddedWindow() { close(); }

void EmbeddedWindow::close() {
  context_ = nullptr;
  inner_.reset();
  window_.reset();
}

void EmbeddedWindow::hide() {
  if (window_) (void)window_->hide();
}

void EmbeddedWindow::show() {
  if (window_) (void)window_->show();
}

void EmbeddedWindow::tick() {
  auto inner = inner_.lock();
  if (!inner || !context_ || inner->busy_) return;
  Busy busy(inner->busy_);
  (void)inner->take_made();
  inner->tick();
  inner->request_redraw_when_due();
}

void EmbeddedWindow::set_zoom(float z) {
  auto inner = inner_.lock();
  if (!window_ || !inner || inner->busy_) return;
  // The owner's step answers what the host's window was given before it.
  inner->host_choice_.reset();
  if (z != inner->zoom_) inner->asked_about_.reset();
  if (z == inner->zoom_ && inner->window_size_ == inner->size_at(z)) return;
  inner->zoom_ = z;
  (void)window_->resize(inner->size_at(z));
  context_->request_redraw();
}

void EmbeddedWindow::set_scale(double scale) {
  auto inner = inner_.lock();
  if (!window_ || !inner || inner->busy_) return;
  (void)window_->set_scale(scale);
  context_->request_redraw();
}

std::optional<EmbeddedWindow::Shown> EmbeddedWindow::shown() const {
  const auto inner = inner_.lock();
  if (!inner) return std::nullopt;
  return Shown{inner->zoom_, inner->window_size_};
}

std::optional<float> EmbeddedWindow::step_to_ask() {
  const auto inner = inner_.lock();
  if (!inner) return std::nullopt;
  return inner->step_to_ask();
}

void EmbeddedWindow::set_badge(std::string_view text) {
  auto inner = inner_.lock();
  if (!inner || inner->busy_) return;
  Busy busy(inner->busy_);
  inner->view_->set_badge(text);
  if (inner->view_->has_damage()) context_->request_redraw();
}

}  // namespace quillframe_host_native::window
