/*
 * Runs the editor's child window inside the host's. open builds the connection, the window and the
 * context before the builder makes the handler; dispatch then feeds queued events to handle and
 * draws at most once at the end. Resizing shares the pending size, last frame and held frame in
 * Connection with the presenter, so that a shrink can wait for its frame. read_clipboard reads the
 * same event queue while it waits and keeps what is not its answer for dispatch.
 */
#include "quillframe-host-native/x11/window.h"

#include <poll.h>
#include <xcb/shm.h>
#include <xcb/xcb_cursor.h>

#include <array>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "connection.h"
#include "drops.h"
#include "keyboard.h"
#include "presenter.h"

namespace quillframe_host_native::x11 {

using quillframe_core::fail;

// Replies, events and errors from xcb are malloc memory.
void FreeDeleter::operator()(void* p) const { std::free(p); }

// The size is taken by value because configure_for_frame passes the pending size itself, which the
// first statement clears. cn.size changes before the server acts, so the notification of our own
// resize compares equal in on_configure; the sequence number lets older ones be told apart.
void configure_size(Connection& cn, std::pair<std::uint32_t, std::uint32_t> size) {
  cn.pending_size.reset();
  const std::uint32_t wh[2] = {size.first, size.second};
  cn.size = size;
  cn.size_sequence = xcb_configure_window(cn.c, cn.window,
                                          XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wh)
                         .sequence;
}

// Runs just before a frame's pixels are sent. Say 800x600 is on screen and 400x300 is pending:
// another 800x600 frame keeps it waiting, and a 400x300 frame releases it. So does one of 600x450:
// it is still too large, but it differs from the held frame.
void configure_for_frame(Connection& cn, std::pair<std::uint32_t, std::uint32_t> frame) {
  cn.frame = frame;
  if (!cn.pending_size) return;
  const bool fits = frame.first <= cn.pending_size->first && frame.second <= cn.pending_size->second;
  if (fits || frame != cn.held_frame) configure_size(cn, *cn.pending_size);
}

// Ids still 0 were not created here. A lost connection skips the requests but must still be
// disconnected to free its memory.
Connection::~Connection() {
  if (c == nullptr) return;
  if (!lost()) {
    if (window != 0) xcb_destroy_window(c, window);
    if (colormap != 0) xcb_free_colormap(c, colormap);
    xcb_flush(c);
  }
  xcb_disconnect(c);
}

namespace {

constexpr std::size_t MAX_SELECTION_BYTES = 1 << 20;

// Key events are selected only while the view wants keys: unselected, X hands a key
// pressed over the editor on to the host's window.
// Structure events tell the sizes a host gives the window behind the plug-in's back.
constexpr std::uint32_t EVENT_MASK =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
    XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t KEY_EVENTS = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;

// Indexed by the code given to set_cursor, so the order is part of that contract.
constexpr std::array<const char*, 6> CURSOR_NAMES = {
    "left_ptr", "hand2", "grabbing", "sb_v_double_arrow", "sb_h_double_arrow", "xterm"};

// A window's side in device pixels.
std::uint16_t device(double logical, double scale) {
  // 333 at scale 1.5 is 499.5 and becomes 500.
  const double px = std::round(logical * scale);
  // Written as a negation so that NaN also gives 1. X refuses a window with a zero side.
  if (!(px >= 1.0)) return 1;
  // X coordinates are signed 16-bit numbers.
  if (px > 32767.0) return 32767;
  return static_cast<std::uint16_t>(px);
}

// A 24-bit TrueColor visual whose 32-bit pixels hold B, G, R, X in memory.
std::optional<xcb_visualid_t> bgrx_visual(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  // With the low byte first, the pixel 0x00RRGGBB lies in memory as B, G, R and an unused byte,
  // which lets pixmap rows be sent unconverted.
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return std::nullopt;
  bool packed = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == 24 && f.data->bits_per_pixel == 32) packed = true;
  }
  if (!packed) return std::nullopt;
  std::optional<xcb_visualid_t> found;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != 24) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      const xcb_visualtype_t* t = v.data;
      if (t->_class == XCB_VISUAL_CLASS_TRUE_COLOR && t->red_mask == 0xff0000 &&
          t->green_mask == 0xff00 && t->blue_mask == 0xff) {
        // The root's visual is preferred: the window can then use the screen's default colormap.
        // Otherwise the first match is taken.
        if (t->visual_id == screen->root_visual) return t->visual_id;
        if (!found) found = t->visual_id;
      }
    }
  }
  return found;
}

}  // namespace

std::optional<std::pair<xcb_atom_t, std::string>> take_property(Connection& cn,
                                                                 xcb_atom_t property) {
  // Asks for one unit of four bytes beyond the limit, so that a slightly too long text arrives and
  // is refused by its length. A read that reaches the end also deletes the property.
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      cn.c,
      xcb_get_property(cn.c, 1, cn.window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                       MAX_SELECTION_BYTES / 4 + 1),
      nullptr));
  // INCR announces a transfer in pieces, which is not supported. A property that does not exist
  // has format 0 and ends here too.
  if (!reply || reply->type == cn.atoms.incr || reply->format != 8) return std::nullopt;
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
  if (reply->bytes_after != 0 || length > MAX_SELECTION_BYTES) return std::nullopt;
  const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::pair{reply->type, std::string(data, length)};
}

namespace {

// Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 becomes 0xC3 0xA9.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> read_clipboard(Connection& cn);

namespace {

// The clipboard as the editor state holds it: it may outlive the window, and then
// holds nothing.
class X11Clipboard final : public quillframe::clipboard::Clipboard {
 public:
  explicit X11Clipboard(std::weak_ptr<Connection> connection)
      : connection_(std::move(connection)) {}
  std::optional<std::string> text() override {
    // The lock keeps the connection alive throughout the read, which may wait for another program.
    const auto connection = connection_.lock();
    if (!connection) return std::nullopt;
    return read_clipboard(*connection);
  }

 private:
  std::weak_ptr<Connection> connection_;
};

}  // namespace

// The layer's context of the one view.
class X11Window::Context final : public WindowContext {
 public:
  Context(X11Window& window, std::shared_ptr<Connection> connection, double scale)
      : window_(window), connection_(std::move(connection)), scale_(scale) {}

  // Cursors are freed on the server only while it is reachable; the cursor context is our own
  // memory and goes either way.
  ~Context() override {
    if (cursors_ != nullptr) {
      if (!connection_->lost()) {
        for (const xcb_cursor_t cursor : loaded_) {
          if (cursor != XCB_CURSOR_NONE) xcb_free_cursor(connection_->c, cursor);
        }
      }
      xcb_cursor_context_free(cursors_);
    }
  }

  // Only notes the wish. draw_if_requested acts on it later, so several requests before then give
  // one draw.
  void request_redraw() override { redraw = true; }
  Result<void> resize(LogicalSize size) override { return window_.resize(size); }
  Result<void> set_cursor(std::uint8_t code) override {
    if (code >= CURSOR_NAMES.size()) return fail("no such cursor");
    Connection& cn = *connection_;
    if (cn.lost()) return fail("the X server connection is lost");
    // The theme is loaded at the first cursor change. After a failure the pointer is null again,
    // so the next call retries.
    if (cursors_ == nullptr &&
        xcb_cursor_context_new(cn.c, const_cast<xcb_screen_t*>(cn.screen), &cursors_) < 0) {
      cursors_ = nullptr;
      return fail("no cursor theme");
    }
    // Remembers the attempt, not the success, so a cursor missing from the theme is not looked up
    // again.
    if (!tried_[code]) {
      tried_[code] = true;
      loaded_[code] = xcb_cursor_load_cursor(cursors_, CURSOR_NAMES[code]);
      if (loaded_[code] == XCB_CURSOR_NONE && code == 2) {
        loaded_[code] = xcb_cursor_load_cursor(cursors_, "fleur");
      }
    }
    // If nothing was loaded this is 0, and the window then shows its parent's cursor.
    const std::uint32_t cursor = loaded_[code];
    xcb_change_window_attributes(cn.c, cn.window, XCB_CW_CURSOR, &cursor);
    xcb_flush(cn.c);
    return {};
  }
  // No timer runs here. The period is handed out by timer_period, and fire_timer is the tick.
  Result<void> start_timer(std::chrono::nanoseconds period) override {
    timer = period;
    return {};
  }
  double backing_scale() const override { return scale_; }
  Result<std::unique_ptr<Presenter>> make_presenter() override {
    return std::unique_ptr<Presenter>(std::make_unique<X11Presenter>(connection_));
  }
  std::shared_ptr<quillframe::clipboard::Clipboard> clipboard() override {
    return std::make_shared<X11Clipboard>(connection_);
  }
  std::optional<std::uint32_t> native_window() const override { return connection_->window; }
  void want_keyboard(bool wanted) override {
    Connection& cn = *connection_;
    if (cn.lost()) return;
    // When the keyboard is no longer wanted, focus goes to the host's window. If the focused
    // window stops being viewable, the server passes focus to its parent.
    xcb_set_input_focus(cn.c, XCB_INPUT_FOCUS_PARENT, wanted ? cn.window : cn.parent,
                        XCB_CURRENT_TIME);
    xcb_flush(cn.c);
  }

  void want_keys(bool wanted) override {
    keys_wanted = wanted;
    select_keys();
  }

  void want_escape(bool wanted) override {
    Connection& cn = *connection_;
    if (cn.lost()) return;
    keyboard->want_escape(wanted);
    xcb_flush(cn.c);
  }

  // A key the editor took keeps its release the editor's after keys are no longer wanted
  // (Enter that closed a name field): the host never sees a release without its press.
  void select_keys() {
    Connection& cn = *connection_;
    if (cn.lost()) return;
    // Enter that closes a field leaves keys unwanted but still down, so releases stay selected.
    // Once that release has been handled, this runs again and the mask falls back to EVENT_MASK.
    const std::uint32_t mask =
        EVENT_MASK | (keys_wanted ? KEY_EVENTS
                                  : keys_down.any() ? std::uint32_t{XCB_EVENT_MASK_KEY_RELEASE} : 0);
    if (mask == selected_) return;
    selected_ = mask;
    xcb_change_window_attributes(cn.c, cn.window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(cn.c);
  }

  double scale() const { return scale_; }
  void set_scale(double scale) { scale_ = scale; }

  bool redraw = false;
  std::optional<std::chrono::nanoseconds> timer;
  // open fills this and drops before the builder runs; the event code uses both without a test.
  std::unique_ptr<Keyboard> keyboard;
  // Buttons pressed on the window and not yet released: while any is, the window holds
  // the press's implicit pointer grab.
  std::bitset<256> held;
  // Focus left the host's top level while a button was held; reported at the release.
  bool focus_lost_while_held = false;
  std::unique_ptr<Drops> drops;
  bool keys_wanted = false;
  // Keys whose press reached the window and whose release has not.
  std::bitset<256> keys_down;

 private:
  X11Window& window_;
  std::shared_ptr<Connection> connection_;
  double scale_;
  xcb_cursor_context_t* cursors_ = nullptr;
  std::array<xcb_cursor_t, CURSOR_NAMES.size()> loaded_{};
  std::array<bool, CURSOR_NAMES.size()> tried_{};
  // Must start as the mask that the window is created with, since select_keys sends a change only
  // when the two differ.
  std::uint32_t selected_ = EVENT_MASK;
};

// An early return needs no cleanup of its own: the last reference to the connection destroys what
// was created and disconnects.
Result<std::unique_ptr<X11Window>> X11Window::open(std::uint64_t parent,
                                                   const WindowSettings& settings,
                                                   WindowBuilder builder, Options options) {
  // An unusable scale, NaN included, becomes 1 here, whereas set_scale refuses it.
  if (!(options.scale > 0.0) || !std::isfinite(options.scale)) options.scale = 1.0;
  auto cn = std::make_shared<Connection>();
  // A null name means the DISPLAY variable. xcb_connect gives an object even when it fails, so the
  // error shows in its state.
  cn->c = xcb_connect(options.display.empty() ? nullptr : options.display.c_str(), nullptr);
  if (cn->lost()) return fail("could not connect to the X server");
  cn->clipboard_wait = options.clipboard_wait;
  xcb_connection_t* c = cn->c;

  // X ids have 32 bits; a larger handle would be cut to some other window's id.
  if (parent == 0 || parent > 0xffffffffu) return fail("host window has no usable handle");
  const auto parent_id = static_cast<xcb_window_t>(parent);
  // One request proves that the parent exists and gives its root, which identifies the screen, and
  // its size.
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, parent_id), nullptr));
  if (!geometry) return fail("host window has no usable handle");
  const xcb_setup_t* setup = xcb_get_setup(c);
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s)) {
    if (s.data->root == geometry->root) cn->screen = s.data;
  }
  if (cn->screen == nullptr) return fail("host window has no usable handle");
  const auto visual = bgrx_visual(setup, cn->screen);
  if (!visual) {
    return fail("the X server offers no 24-bit TrueColor visual, which the editor needs");
  }
  cn->visual = *visual;
  cn->parent = parent_id;
  // The starting point for on_configure, which reports the host's size only when it changes.
  cn->parent_size = {geometry->width, geometry->height};

  // All requests first, then the replies: one round trip.
  const std::pair<std::string_view, xcb_atom_t*> names[] = {
           {"_XEMBED_INFO", &cn->atoms.xembed_info},
           {"CLIPBOARD", &cn->atoms.clipboard},
           {"UTF8_STRING", &cn->atoms.utf8_string},
           {"INCR", &cn->atoms.incr},
           {"TARGETS", &cn->atoms.targets},
           {"QUILLFRAME_SELECTION", &cn->atoms.selection_property},
           {"QUILLFRAME_DROP", &cn->atoms.drop_property},
           {"WM_STATE", &cn->atoms.wm_state},
           {"XdndAware", &cn->atoms.xdnd_aware},
           {"XdndProxy", &cn->atoms.xdnd_proxy},
           {"XdndEnter", &cn->atoms.xdnd_enter},
           {"XdndPosition", &cn->atoms.xdnd_position},
           {"XdndStatus", &cn->atoms.xdnd_status},
           {"XdndLeave", &cn->atoms.xdnd_leave},
           {"XdndDrop", &cn->atoms.xdnd_drop},
           {"XdndFinished", &cn->atoms.xdnd_finished},
           {"XdndSelection", &cn->atoms.xdnd_selection},
           {"XdndTypeList", &cn->atoms.xdnd_type_list},
           {"XdndActionCopy", &cn->atoms.xdnd_action_copy},
           {"text/uri-list", &cn->atoms.text_uri_list}};
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (const auto& [name, atom] : names) {
    cookies.push_back(
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  }
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    // Cookie i belongs to name i. An atom whose request fails becomes none.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    *names[i].second = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // North-west gravity: a resize keeps what the window shows, so the old frame stays until
  // the new size's frame replaces it, and only what a larger size uncovers is painted, in
  // the editor's background rather than the host's. A colormap of the window's own visual
  // and a border pixel: copied from a parent of another visual or depth (a host's OpenGL
  // or 32-bit window), both fail with BadMatch.
  xcb_colormap_t colormap = cn->screen->default_colormap;
  if (cn->visual != cn->screen->root_visual) {
    cn->colormap = xcb_generate_id(c);
    xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, cn->colormap, cn->screen->root, cn->visual);
    colormap = cn->colormap;
  }
  const auto& bg = settings.background;
  // Red 0x20, green 0x30 and blue 0x40 give 0x203040, matching the masks bgrx_visual insists on.
  const std::uint32_t background = std::uint32_t{bg.r} << 16 | std::uint32_t{bg.g} << 8 | bg.b;
  const std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY |
                             XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
  // The values must follow the order of the mask's bits, from lowest to highest: back pixel,
  // border pixel, gravity, events, colormap.
  const std::uint32_t values[] = {background, 0, XCB_GRAVITY_NORTH_WEST, EVENT_MASK, colormap};
  cn->window = xcb_generate_id(c);
  cn->size = {device(settings.size.width, options.scale),
              device(settings.size.height, options.scale)};
  const auto create = xcb_create_window_checked(
      c, 24, cn->window, parent_id, 0, 0, static_cast<std::uint16_t>(cn->size.first),
      static_cast<std::uint16_t>(cn->size.second), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, cn->visual,
      mask, values);
  // Creation counts as the first size request, so on_configure has a number to compare with from
  // the start.
  cn->size_sequence = create.sequence;
  Reply<xcb_generic_error_t> created(xcb_request_check(c, create));
  if (created) {
    // The id names no window, so the connection's destructor must not destroy it.
    cn->window = 0;
    return fail("could not create the editor's X window (error " +
                std::to_string(created->error_code) + ")");
  }
  const std::uint32_t xembed[2] = {0, 1};  // version 0, mapped
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, cn->window, cn->atoms.xembed_info,
                      cn->atoms.xembed_info, 32, 2, xembed);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, cn->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, static_cast<std::uint32_t>(settings.title.size()),
                      settings.title.data());

  if (options.shared_memory) {
    // Completion events are numbered from a base the server assigns, so that base is kept with the
    // flag. A server that offers the extension may still refuse a segment, which the presenter
    // handles.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (shm != nullptr && shm->present) {
      Reply<xcb_shm_query_version_reply_t> version(
          xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
      if (version) {
        cn->shm = true;
        cn->shm_event_base = shm->first_event;
      }
    }
  }

  std::unique_ptr<X11Window> window(new X11Window());
  window->connection_ = cn;
  window->size_ = settings.size;
  // The context keeps a reference to the window object, which therefore has to stay at its
  // address.
  window->context_ = std::make_unique<Context>(*window, cn, options.scale);
  // Has to follow the window's creation, as the keyboard places its grabs on it.
  window->context_->keyboard = std::make_unique<Keyboard>(*cn);
  window->context_->drops = std::make_unique<Drops>(*cn);
  // The host's window's sizes, which a drag reaches before the editor's.
  const std::uint32_t parent_events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Event masks belong to one client, so this leaves the host's own selection on its window alone.
  xcb_change_window_attributes(c, parent_id, XCB_CW_EVENT_MASK, &parent_events);
  xcb_map_window(c, cn->window);
  window->context_->drops->claim_proxy();
  // Sent before the builder runs, so the window can appear in its background colour while the view
  // is made.
  xcb_flush(c);
  // The builder may already use the context, for instance to resize. handler_ is still null then,
  // which resize_to allows for.
  auto handler = builder(*window->context_);
  if (!handler) return fail(handler.error());
  window->handler_ = std::move(handler).value();
  xcb_flush(c);
  return window;
}

X11Window::~X11Window() {
  // The handler goes first: it may still present, set a cursor or take the keyboard back.
  handler_.reset();
  // Has to precede the context's end, since drops is destroyed with it.
  if (context_ && context_->drops) context_->drops->release_proxy();
  context_.reset();
}

std::uint32_t X11Window::id() const { return connection_->window; }
// The answer is thrown away. Waiting for it means that the server has handled the requests sent
// before.
void X11Window::sync() {
  if (!connected()) return;
  Reply<xcb_get_input_focus_reply_t> reply(
      xcb_get_input_focus_reply(connection_->c, xcb_get_input_focus(connection_->c), nullptr));
}

bool X11Window::connected() const { return !connection_->lost(); }
// Events that xcb has already queued, or that read_clipboard kept, do not make this descriptor
// readable, so a quiet descriptor does not prove that dispatch has nothing to do.
int X11Window::fd() const { return connected() ? xcb_get_file_descriptor(connection_->c) : -1; }
std::optional<std::chrono::nanoseconds> X11Window::timer_period() const {
  return context_->timer;
}

Result<void> X11Window::hide() {
  if (!connected()) return fail("the X server connection is lost");
  // Given back before the window disappears, so that a hidden editor does not stand in for the top
  // level's drops.
  context_->drops->release_proxy();
  xcb_unmap_window(connection_->c, connection_->window);
  xcb_flush(connection_->c);
  return {};
}

Result<void> X11Window::show() {
  if (!connected()) return fail("the X server connection is lost");
  xcb_map_window(connection_->c, connection_->window);
  context_->drops->claim_proxy();
  xcb_flush(connection_->c);
  return {};
}

Result<void> X11Window::resize(LogicalSize size) { return resize_to(size, context_->scale()); }

Result<void> X11Window::set_scale(double scale) {
  if (!(scale > 0.0) || !std::isfinite(scale)) return fail("no such scale");
  // Stored before the resize, because the handler may ask the context for the scale while it is
  // being told. The logical size stays: 400 wide goes from 400 to 800 pixels between scales 1 and
  // 2.
  context_->set_scale(scale);
  return resize_to(size_, scale);
}

Result<void> X11Window::resize_to(LogicalSize size, double scale) {
  if (!connected()) return fail("the X server connection is lost");
  size_ = size;
  Connection& cn = *connection_;
  const std::pair<std::uint32_t, std::uint32_t> px{device(size.width, scale),
                                                   device(size.height, scale)};
  // A newer request replaces one still waiting for its frame, even if the new size turns out to be
  // the current one.
  cn.pending_size.reset();
  // A larger window is given its size at once: what it uncovers shows the editor's
  // background (not the host's) while the new frame is made. A smaller one that would
  // crop the frame on screen waits for a frame that goes with it (the old frame, whole,
  // stays up meanwhile, however long the new step takes to make).
  const bool grows = px.first > cn.size.first || px.second > cn.size.second;
  // With window and frame at 800x600, 400x300 waits. 900x500 grows in one direction and is applied
  // at once. Before the first frame there is nothing to crop, so a smaller size is applied at once
  // too.
  const bool crops = cn.frame && (cn.frame->first > px.first || cn.frame->second > px.second);
  // With the pixel size unchanged no request is sent, but the handler is still told, since the
  // logical size or scale may differ.
  if (px != cn.size) {
    if (grows || !crops) {
      configure_size(cn, px);
      xcb_flush(cn.c);
    } else {
      cn.pending_size = px;
      // Remembers what is on screen, so that configure_for_frame can tell a repeat of it from a
      // new size.
      cn.held_frame = *cn.frame;
    }
  }
  if (!handler_) return {};
  auto resized = handler_->resized({size, scale});
  // A frame rendered at once (no step to make first) goes out now, with the size.
  draw_if_requested();
  return resized;
}

void X11Window::fire_timer() {
  if (handler_) handler_->on_timer();
  draw_if_requested();
}

void X11Window::draw_if_requested() {
  if (!handler_ || !context_->redraw || !connected()) return;
  // Cleared before drawing, so that a redraw requested during the draw survives for the next
  // round.
  context_->redraw = false;
  (void)handler_->draw();
}

void X11Window::dispatch() {
  Connection& cn = *connection_;
  while (!cn.lost()) {
    Reply<xcb_generic_event_t> event;
    // Events kept by read_clipboard were read earlier than those still in the queue, so they go
    // first to keep the order.
    if (!cn.kept.empty()) {
      event = std::move(cn.kept.front());
      // Removed before it is handled: the handler may read the clipboard, which appends to this
      // queue.
      cn.kept.pop_front();
    } else {
      event.reset(xcb_poll_for_event(cn.c));
    }
    if (!event) break;
    handle(event.get());
  }
  // Drawing once the queue is empty merges a burst of moves and exposures into one frame.
  draw_if_requested();
}

void X11Window::handle(const void* raw) {
  const auto* event = static_cast<const xcb_generic_event_t*>(raw);
  Connection& cn = *connection_;
  // The top bit marks events sent by another client, such as drag messages; without the mask those
  // would match no case.
  const std::uint8_t type = event->response_type & 0x7f;
  if (type == 0) return;  // an error: dropped
  // Extension events have numbers assigned by the server, so they cannot be switch cases. They are
  // handled even without a handler, because the put count and the keymap must stay right.
  if (cn.shm && type == cn.shm_event_base + XCB_SHM_COMPLETION) {
    if (cn.shm_puts_in_flight > 0) --cn.shm_puts_in_flight;
    return;
  }
  if (cn.xkb_event_base != 0 && type == cn.xkb_event_base) {
    context_->keyboard->on_xkb_event(event);
    return;
  }
  if (!handler_) return;
  WindowHandler& h = *handler_;
  switch (type) {
    case XCB_EXPOSE:
      // The count tells how many exposures of the series follow, so the handler is told once, at
      // the last.
      if (reinterpret_cast<const xcb_expose_event_t*>(event)->count == 0) {
        h.damage();
        context_->redraw = true;
      }
      break;
    case XCB_MOTION_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      h.on_event(event::PointerMoved{double(e->event_x), double(e->event_y),
                                     modifiers_of(e->state)});
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      // Press and release events have the same layout.
      const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
      const bool pressed = type == XCB_BUTTON_PRESS;
      const double x = e->event_x, y = e->event_y;
      const auto mods = modifiers_of(e->state);
      // X reports a wheel step as a press and release of buttons 4 to 7. The press alone counts,
      // and these buttons do not enter held, so scrolling does not delay a focus loss.
      if (e->detail >= 4 && e->detail <= 7) {
        if (!pressed) break;
        event::Wheel wheel{event::Wheel::Unit::Lines, 0.0, 0.0, x, y, mods};
        switch (e->detail) {
          case 4: wheel.dy = 1.0; break;
          case 5: wheel.dy = -1.0; break;
          case 6: wheel.dx = 1.0; break;
          default: wheel.dx = -1.0; break;
        }
        h.on_event(wheel);
        break;
      }
      Button button{MouseButton::Other, e->detail};
      switch (e->detail) {
        case 1: button.kind = MouseButton::Left; break;
        case 2: button.kind = MouseButton::Middle; break;
        case 3: button.kind = MouseButton::Right; break;
        case 8: button.kind = MouseButton::Back; break;
        case 9: button.kind = MouseButton::Forward; break;
        default: break;
      }
      Context& cx = *context_;
      if (pressed) {
        cx.held.set(e->detail);
        h.on_event(event::ButtonPressed{button, x, y, mods});
      } else {
        cx.held.reset(e->detail);
        h.on_event(event::ButtonReleased{button, x, y, mods});
        // Comes after the release itself, so the handler sees the drag end before the focus goes.
        report_focus_lost_after_grab();
      }
      break;
    }
    case XCB_ENTER_NOTIFY:
      h.on_event(event::PointerEntered{});
      break;
    case XCB_LEAVE_NOTIFY:
      // Another client's active grab takes the pointer, and with it the press's grab.
      if (reinterpret_cast<const xcb_leave_notify_event_t*>(event)->mode ==
          XCB_NOTIFY_MODE_GRAB) {
        context_->held.reset();
      }
      h.on_event(event::PointerLeft{});
      // If a grab has just cleared the held buttons, no release may come to report the waiting
      // focus loss, so it is reported here.
      report_focus_lost_after_grab();
      forget_keys_down();
      break;
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
      // Recorded before translation, so a key that yields no event, such as a dead key, still has
      // its release followed.
      context_->keys_down.set(e->detail, type == XCB_KEY_PRESS);
      if (auto key = context_->keyboard->key(e->detail, e->state, type == XCB_KEY_PRESS)) {
        h.on_event(*key);
      }
      // With the last such key up, releases left selected for it are given back to the host.
      if (type == XCB_KEY_RELEASE) context_->select_keys();
      break;
    }
    case XCB_FOCUS_IN:
      // Focus that returns during a drag cancels the loss waiting for the button's release.
      context_->focus_lost_while_held = false;
      h.on_event(event::FocusGained{});
      break;
    case XCB_FOCUS_OUT: {
      // Focus that moves inside the host's top level (a window manager focusing the top
      // level on a click, the host giving it back to the editor) is not lost; and a drag
      // holds on until its button is released.
      const std::uint8_t detail = reinterpret_cast<const xcb_focus_out_event_t*>(event)->detail;
      forget_keys_down();
      // Nonlinear means that focus went to a window neither above nor below the editor's; a move
      // to an ancestor or a child stops here.
      if (detail != XCB_NOTIFY_DETAIL_NONLINEAR &&
          detail != XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL) {
        break;
      }
      if (context_->held.any()) {
        context_->focus_lost_while_held = true;
      } else {
        h.on_event(event::FocusLost{});
      }
      break;
    }
    case XCB_CONFIGURE_NOTIFY:
      on_configure(event);
      break;
    case XCB_CLIENT_MESSAGE:
      context_->drops->on_message(*reinterpret_cast<const xcb_client_message_event_t*>(event), h);
      break;
    case XCB_SELECTION_NOTIFY:
      context_->drops->on_selection(
          *reinterpret_cast<const xcb_selection_notify_event_t*>(event), h);
      break;
    default:
      break;
  }
}

void X11Window::on_configure(const void* raw) {
  const auto& event = *static_cast<const xcb_configure_notify_event_t*>(raw);
  Connection& cn = *connection_;
  // The parent is watched only for its size; its moves and repeated sizes are ignored.
  if (event.window == cn.parent && event.event == cn.parent) {
    const std::pair<std::uint32_t, std::uint32_t> px{event.width, event.height};
    if (px != cn.parent_size) {
      cn.parent_size = px;
      const double scale = context_->scale();
      // Given in logical units: 1200 pixels at scale 1.5 are 800.
      handler_->host_resized({event.width / scale, event.height / scale});
    }
    return;
  }
  if (event.window != cn.window) return;
  // Sent before the server handled our last size: that size replaced it.
  const std::uint32_t sequence = static_cast<const xcb_generic_event_t*>(raw)->full_sequence;
  // The signed difference survives the counter's wrap: 5 against 0xfffffffe gives 7 and counts as
  // newer, while 98 against 100 gives -2 and is ignored.
  const auto since = static_cast<std::int32_t>(sequence - cn.size_sequence);
  if (since < 0) return;
  const std::pair<std::uint32_t, std::uint32_t> px{event.width, event.height};
  // Ours, or a move.
  if (px == cn.size) return;
  // The host resized the window itself: it shows the step that fits, at once.
  cn.size = px;
  // The host's size overrides one of ours still waiting; otherwise the next frame would undo it.
  cn.pending_size.reset();
  const double scale = context_->scale();
  // Kept as the logical size, so a later change of scale starts from what the host chose.
  size_ = {event.width / scale, event.height / scale};
  (void)handler_->resized({size_, scale});
}

void X11Window::forget_keys_down() {
  // Their releases go elsewhere now; a release selected for them would take the host's.
  context_->keys_down.reset();
  context_->select_keys();
}

void X11Window::report_focus_lost_after_grab() {
  Context& cx = *context_;
  // The flag is cleared only once no button is held, because the test stops before the exchange
  // otherwise. With two buttons down, the loss waits for the second release.
  if (cx.held.none() && std::exchange(cx.focus_lost_while_held, false) && handler_) {
    handler_->on_event(event::FocusLost{});
  }
}

// Blocks until the owner answers or the wait runs out. UTF-8 is asked for first, then Latin-1,
// both under one deadline. No owner, a lost connection, a timeout and an empty text all give none.
std::optional<std::string> read_clipboard(Connection& cn) {
  if (cn.lost()) return std::nullopt;
  Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      cn.c, xcb_get_selection_owner(cn.c, cn.atoms.clipboard), nullptr));
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + cn.clipboard_wait;
  for (const xcb_atom_t target : {cn.atoms.utf8_string, xcb_atom_t{XCB_ATOM_STRING}}) {
    // The owner writes the text into the named property of our window and then sends a selection
    // notification, which the loop below waits for.
    xcb_convert_selection(cn.c, cn.window, cn.atoms.clipboard, target,
                          cn.atoms.selection_property, XCB_CURRENT_TIME);
    // Without the flush the request could stay in our buffer while we wait for its answer.
    xcb_flush(cn.c);
    std::optional<xcb_atom_t> property;
    while (!property) {
      Reply<xcb_generic_event_t> event(xcb_poll_for_event(cn.c));
      // A null event means either an empty queue or a lost connection, so the two are told apart
      // here.
      if (cn.lost()) return std::nullopt;
      if (!event) {
        // The cast drops the fraction, and the poll adds one millisecond to make up for it: 7.9 ms
        // left waits 8. Less than one whole millisecond counts as time out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{xcb_get_file_descriptor(cn.c), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()) + 1);
        // The poll's result is not needed: a wake-up without an event just goes round again until
        // the deadline.
        continue;
      }
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
      // The selection is compared as well, so the answer to a drop's request is kept for dispatch
      // rather than taken for the clipboard's.
      if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
          notify->requestor == cn.window && notify->selection == cn.atoms.clipboard) {
        property = notify->property;
      } else {
        cn.kept.push_back(std::move(event));
      }
    }
    if (*property == XCB_ATOM_NONE) continue;  // that target refused: try the next
    auto taken = take_property(cn, *property);
    // An owner that accepted the target but left nothing usable ends the read; the second target
    // is for refusals.
    if (!taken || taken->second.empty()) return std::nullopt;
    // The type the owner wrote decides the conversion, not the target that was asked for.
    if (taken->first == XCB_ATOM_STRING) return latin1_to_utf8(taken->second);
    return std::move(taken->second);
  }
  return std::nullopt;
}

Result<EmbeddedWindow> open_embedded(std::uint64_t parent, const WindowOptions& options,
                                     ViewFactory make_view, Options x11, Clock clock) {
  // Binds the parent and the X11 options, so that EmbeddedWindow::open supplies just the settings
  // and the builder and receives a plain WindowHandle.
  auto open_child = [&](const WindowSettings& settings,
                        WindowBuilder builder) -> Result<std::unique_ptr<WindowHandle>> {
    auto window = X11Window::open(parent, settings, builder, x11);
    if (!window) return fail(window.error());
    return std::unique_ptr<WindowHandle>(std::move(window).value());
  };
  return EmbeddedWindow::open(open_child, options, make_view, clock);
}

}  // namespace quillframe_host_native::x11
