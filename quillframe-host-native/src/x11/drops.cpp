/*
 * Receives files dragged onto the editor's window by the XDND protocol and reports the drag to the
 * window handler. `on_message` follows the drag from enter to drop; a drop that can be taken asks
 * the source for its URI list, and `on_selection` ends the drag when the answer comes. `source_`
 * is the source of the drag in progress, zero when there is none, and a position, leave or drop
 * from another source is ignored. As the editor sits inside a host's window, `claim_proxy` can
 * have the host's top level pass its drops here until `release_proxy` undoes it.
 */
#include "drops.h"

#include <array>
#include <cstring>
#include <utility>

#include "quillframe-host-native/x11/uri_list.h"

namespace quillframe_host_native::x11 {

namespace {

constexpr std::uint32_t XDND_VERSION = 5;

void send_client_message(Connection& cn, xcb_window_t to, xcb_atom_t type,
                         std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = to;
  message.type = type;
  std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
  // With an empty event mask the server delivers the message to the client that created the
  // window.
  xcb_send_event(cn.c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
}

xcb_get_property_cookie_t ask_property(Connection& cn, xcb_window_t window, xcb_atom_t property) {
  // One 32-bit unit is enough to tell whether the property exists and to read a single window id.
  return xcb_get_property(cn.c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
}

Reply<xcb_get_property_reply_t> answer(Connection& cn, xcb_get_property_cookie_t cookie) {
  return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(cn.c, cookie, nullptr));
}

bool present(const Reply<xcb_get_property_reply_t>& property) {
  // A property that does not exist still gets a reply, of type None; a null reply means that the
  // request failed.
  return property && property->type != XCB_ATOM_NONE;
}

}  // namespace

Drops::Drops(Connection& connection) : cn_(connection) {
  xcb_change_property(cn_.c, XCB_PROP_MODE_REPLACE, cn_.window, cn_.atoms.xdnd_aware,
                      XCB_ATOM_ATOM, 32, 1, &XDND_VERSION);
  // The window names itself as its proxy: sources check this on the window a proxy points to, to
  // tell a live proxy from a stale id.
  xcb_change_property(cn_.c, XCB_PROP_MODE_REPLACE, cn_.window, cn_.atoms.xdnd_proxy,
                      XCB_ATOM_WINDOW, 32, 1, &cn_.window);
}

// The window a source finds under the pointer: the nearest ancestor that a window manager
// manages (it carries WM_STATE, inside the manager's frame), else the child of the root.
xcb_window_t Drops::top_level() {
  xcb_window_t window = cn_.parent;
  while (window != 0 && window != cn_.screen->root) {
    // Both requests go out before either answer is read, so a level of the tree costs one round
    // trip, not two.
    const auto state = ask_property(cn_, window, cn_.atoms.wm_state);
    const auto tree = xcb_query_tree(cn_.c, window);
    const bool managed = present(answer(cn_, state));
    Reply<xcb_query_tree_reply_t> up(xcb_query_tree_reply(cn_.c, tree, nullptr));
    if (!up) return 0;
    if (managed || up->parent == up->root) return window;
    window = up->parent;
  }
  return 0;
}

void Drops::claim_proxy() {
  // A proxy already held is kept, so moving to another top level takes a `release_proxy` first.
  if (cn_.lost() || proxied_ != 0) return;
  const xcb_window_t top = top_level();
  if (top == 0) return;
  const auto aware = ask_property(cn_, top, cn_.atoms.xdnd_aware);
  const auto proxy = ask_property(cn_, top, cn_.atoms.xdnd_proxy);
  const bool takes_drops = present(answer(cn_, aware));
  // A top level that takes drops itself, or has a proxy already, is left as it is, since ours
  // would divert its drops.
  if (present(answer(cn_, proxy)) || takes_drops) return;
  // Waited for, so that the host sees the proxy once the editor is shown.
  Reply<xcb_generic_error_t> refused(xcb_request_check(
      cn_.c, xcb_change_property_checked(cn_.c, XCB_PROP_MODE_REPLACE, top, cn_.atoms.xdnd_proxy,
                                         XCB_ATOM_WINDOW, 32, 1, &cn_.window)));
  if (!refused) proxied_ = top;
}

void Drops::release_proxy() {
  // Forgotten before anything can fail, so a second call does nothing.
  const xcb_window_t top = std::exchange(proxied_, 0);
  if (top == 0 || cn_.lost()) return;
  const auto proxy = answer(cn_, ask_property(cn_, top, cn_.atoms.xdnd_proxy));
  // The property is deleted only while it still names our window: another client may have set its
  // own proxy since.
  if (!proxy || proxy->type != XCB_ATOM_WINDOW || proxy->format != 32 ||
      xcb_get_property_value_length(proxy.get()) != 4) {
    return;
  }
  xcb_window_t named;
  std::memcpy(&named, xcb_get_property_value(proxy.get()), 4);
  if (named != cn_.window) return;
  // Waited for: the editor's connection may close right after.
  Reply<xcb_generic_error_t> gone(
      xcb_request_check(cn_.c, xcb_delete_property_checked(cn_.c, top, cn_.atoms.xdnd_proxy)));
}

// Only the window ids are cleared. `x_` and `y_` stay, as the `DragDropped` events sent afterwards
// still use them.
void Drops::end_drag() {
  source_ = 0;
  target_ = 0;
}

void Drops::on_message(const xcb_client_message_event_t& m, window::WindowHandler& handler) {
  if (m.format != 32) return;
  const std::uint32_t* d = m.data.data32;
  const Atoms& a = cn_.atoms;
  if (m.type == a.xdnd_enter) {
    source_ = d[0];
    // The window the source is aiming at, which may be the proxied top level and not the editor's
    // own; the replies to the source have to name it.
    target_ = m.window;
    offers_files_ = false;
    over_editor_ = false;
    // Bit 0 says that the source offers more than three types and lists them in a property;
    // otherwise up to three stand in the message itself, at 2 to 4.
    if ((d[1] & 1) != 0) {
      Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
          cn_.c, xcb_get_property(cn_.c, 0, d[0], a.xdnd_type_list, XCB_ATOM_ATOM, 0, 1024),
          nullptr));
      if (list && list->format == 32) {
        const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.get()));
        const int n = xcb_get_property_value_length(list.get()) / 4;
        for (int i = 0; i < n; ++i) offers_files_ |= types[i] == a.text_uri_list;
      }
    } else {
      for (int i = 2; i < 5; ++i) offers_files_ |= d[i] == a.text_uri_list;
    }
    handler.on_event(window::event::DragEntered{});
  } else if (m.type == a.xdnd_position) {
    if (source_ == 0 || d[0] != source_) return;
    // The root position is packed with x in the high 16 bits and y in the low: 0x01900064 gives x
    // 400 and y 100. The signed casts keep negative coordinates.
    const auto root_x = static_cast<std::int16_t>(d[2] >> 16);
    const auto root_y = static_cast<std::int16_t>(d[2] & 0xffff);
    const auto translated =
        xcb_translate_coordinates(cn_.c, cn_.screen->root, cn_.window, root_x, root_y);
    const auto geometry = xcb_get_geometry(cn_.c, cn_.window);
    Reply<xcb_translate_coordinates_reply_t> at(
        xcb_translate_coordinates_reply(cn_.c, translated, nullptr));
    Reply<xcb_get_geometry_reply_t> size(xcb_get_geometry_reply(cn_.c, geometry, nullptr));
    // Without an answer the last position is kept, but `over_editor_` turns false below and the
    // drop is refused.
    if (at) {
      x_ = at->dst_x;
      y_ = at->dst_y;
    }
    // Standing for the whole top level, the editor takes only what lands on itself.
    over_editor_ = at && size && at->dst_x >= 0 && at->dst_y >= 0 && at->dst_x < size->width &&
                   at->dst_y < size->height;
    // The handler is asked at every position, even where the drop will be refused, so it can
    // follow the whole drag.
    const window::EventStatus status = handler.on_event(window::event::DragMoved{});
    const bool accept =
        offers_files_ && over_editor_ && status == window::EventStatus::AcceptDropCopy;
    // The empty rectangle tells the source to go on sending positions as the pointer moves.
    send_client_message(cn_, source_, a.xdnd_status,
                        {target_, accept ? 1u : 0u, 0, 0,
                         accept ? a.xdnd_action_copy : xcb_atom_t{XCB_ATOM_NONE}});
    xcb_flush(cn_.c);
  } else if (m.type == a.xdnd_leave) {
    if (source_ == 0 || d[0] != source_) return;
    end_drag();
    handler.on_event(window::event::DragLeft{});
  } else if (m.type == a.xdnd_drop) {
    if (source_ == 0 || d[0] != source_) return;
    if (!offers_files_ || !over_editor_) {
      // A refused drop is answered too, so that the source does not wait for an end; the handler
      // then gets a drop without files.
      send_client_message(cn_, source_, a.xdnd_finished, {target_, 0, 0, 0, 0});
      xcb_flush(cn_.c);
      end_drag();
      handler.on_event(window::event::DragDropped{x_, y_, std::nullopt});
      return;
    }
    // The drop's own timestamp goes with the request. `source_` and `target_` stay set, since
    // `on_selection` needs them for its answer.
    xcb_convert_selection(cn_.c, cn_.window, a.xdnd_selection, a.text_uri_list, a.drop_property,
                          d[2]);
    xcb_flush(cn_.c);
  }
}

void Drops::on_selection(const xcb_selection_notify_event_t& e, window::WindowHandler& handler) {
  if (e.selection != cn_.atoms.xdnd_selection || source_ == 0) return;
  std::optional<std::vector<std::filesystem::path>> files;
  // None here means that the source could not give the list. That, a list over the limit and a
  // list without local files all leave `files` empty and are reported as not accepted.
  if (e.property != XCB_ATOM_NONE) {
    if (auto list = take_property(cn_, e.property);
        list && list->second.size() <= MAX_URI_LIST_BYTES) {
      auto found = local_files(list->second);
      if (!found.empty()) files = std::move(found);
    }
  }
  const bool accepted = files.has_value();
  send_client_message(cn_, source_, cn_.atoms.xdnd_finished,
                      {target_, accepted ? 1u : 0u,
                       accepted ? cn_.atoms.xdnd_action_copy : xcb_atom_t{XCB_ATOM_NONE}, 0, 0});
  // Sent before the handler runs, so the source need not wait while the editor deals with the
  // files.
  xcb_flush(cn_.c);
  end_drag();
  handler.on_event(window::event::DragDropped{x_, y_, std::move(files)});
}

}  // namespace quillframe_host_native::x11
