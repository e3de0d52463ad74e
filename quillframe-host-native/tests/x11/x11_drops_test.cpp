#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "x_server.h"

namespace {

using namespace xtest_support;

// A drag source speaking XDND 5 from a window of its own (unmapped), as a toolkit does.
// `Gtk` looks only at the top level under the pointer (the window a window manager
// manages, else the root's child), follows the XdndProxy it names and takes only replies
// that name that top level. `Qt` descends from the root to the first XdndAware window.
class DragSource {
 public:
  enum class Finder { Gtk, Qt };

  struct Outcome {
    xcb_window_t target = 0;   // the window the messages are about
    xcb_window_t sent_to = 0;  // where they go: the target or its proxy
    std::vector<xcb_window_t> replies_name;
    bool accepted = false;  // a status naming the target took the drag
    bool finished = false;  // a finished reply naming the target took the drop
  };

  DragSource() : client_(1, 1) {
    xcb_unmap_window(client_.c, client_.parent);
    client_.sync();
  }

  Outcome find(Finder finder, int x, int y) {
    Outcome out;
    out.target = finder == Finder::Gtk ? top_level_at(x, y) : aware_at(x, y);
    if (out.target == 0) return out;
    const auto proxy = window_property(out.target, "XdndProxy");
    out.sent_to = proxy && window_property(*proxy, "XdndProxy") == proxy ? *proxy : out.target;
    if (client_.property(out.sent_to, client_.atom("XdndAware")).size() != 4) out = {};
    return out;
  }

  // Drags `uri_list` to root position (x, y) and drops it when the target takes it. Only
  // the editor answers on this server, so a drag whose messages go elsewhere stops after
  // finding its target.
  Outcome drag(X11Window& window, Finder finder, int x, int y, const std::string& uri_list) {
    Outcome out = find(finder, x, y);
    if (out.sent_to != window.id()) return out;
    const xcb_atom_t uri_type = client_.atom("text/uri-list");
    xcb_set_selection_owner(client_.c, client_.parent, client_.atom("XdndSelection"),
                            XCB_CURRENT_TIME);
    send(out, "XdndEnter", {client_.parent, 5u << 24, uri_type, 0, 0});
    send(out, "XdndPosition",
         {client_.parent, 0, (std::uint32_t(x) << 16) | std::uint32_t(y), 0,
          client_.atom("XdndActionCopy")});
    if (!await(window, out, "XdndStatus", uri_list)) return out;
    if (!out.accepted) {
      send(out, "XdndLeave", {client_.parent, 0, 0, 0, 0});
      return out;
    }
    send(out, "XdndDrop", {client_.parent, 0, 0, 0, 0});
    await(window, out, "XdndFinished", uri_list);
    return out;
  }

 private:
  std::optional<xcb_window_t> window_property(xcb_window_t window, const char* name) {
    const auto bytes = client_.property(window, client_.atom(name));
    if (bytes.size() != 4) return std::nullopt;
    xcb_window_t w;
    std::memcpy(&w, bytes.data(), 4);
    return w;
  }

  // The child of `window` under root position (x, y), 0 for none.
  xcb_window_t child_at(xcb_window_t window, int x, int y) {
    auto* at = xcb_translate_coordinates_reply(
        client_.c,
        xcb_translate_coordinates(client_.c, client_.screen->root, window,
                                  static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
        nullptr);
    const xcb_window_t child = at ? at->child : 0;
    std::free(at);
    return child;
  }

  xcb_window_t top_level_at(int x, int y) {
    const xcb_window_t top = child_at(client_.screen->root, x, y);
    if (top == 0) return 0;
    for (xcb_window_t w = child_at(top, x, y); w != 0; w = child_at(w, x, y)) {
      if (!client_.property(w, client_.atom("WM_STATE")).empty()) return w;
    }
    return top;
  }

  xcb_window_t aware_at(int x, int y) {
    for (xcb_window_t w = child_at(client_.screen->root, x, y); w != 0; w = child_at(w, x, y)) {
      if (!client_.property(w, client_.atom("XdndAware")).empty()) return w;
    }
    return 0;
  }

  void send(const Outcome& out, const char* type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = out.target;
    m.type = client_.atom(type);
    std::memcpy(m.data.data32, data.data(), 20);
    xcb_send_event(client_.c, 0, out.sent_to, 0, reinterpret_cast<const char*>(&m));
    xcb_flush(client_.c);
  }

  // Runs the editor's window and answers requests for the dragged list until a reply of
  // `type` comes, however long that takes; false only when the source's connection is
  // lost.
  bool await(X11Window& window, Outcome& out, const char* type, const std::string& uri_list) {
    const xcb_atom_t wanted = client_.atom(type);
    const bool status = wanted == client_.atom("XdndStatus");
    while (xcb_connection_has_error(client_.c) == 0) {
      window.dispatch();
      pollfd p{xcb_get_file_descriptor(client_.c), POLLIN, 0};
      ::poll(&p, 1, 10);
      while (auto* event = xcb_poll_for_event(client_.c)) {
        const std::uint8_t kind = event->response_type & 0x7f;
        bool done = false;
        if (kind == XCB_SELECTION_REQUEST) {
          client_.give_uri_list(*reinterpret_cast<xcb_selection_request_event_t*>(event), uri_list);
        } else if (kind == XCB_CLIENT_MESSAGE) {
          const auto* m = reinterpret_cast<xcb_client_message_event_t*>(event);
          if (m->type == wanted) {
            const std::uint32_t* d = m->data.data32;
            out.replies_name.push_back(d[0]);
            const bool ours = d[0] == out.target;
            if (status) out.accepted = ours && (d[1] & 1) != 0;
            if (!status) out.finished = ours && (d[1] & 1) != 0;
            done = true;
          }
        }
        std::free(event);
        if (done) return true;
      }
    }
    return false;
  }

  Client client_;
};

// The host's windows: its top level at (0, 0), optionally a window manager's frame around
// it, and the editor's parent 20 by 10 inside it; the editor lands at (20, 10) of the
// screen, 200 by 100.
struct Host {
  enum class Kind { Plain, Managed, TakesDrops, NamesProxy };

  explicit Host(Kind kind) {
    xcb_window_t outer = client.parent;
    if (kind == Kind::Managed) {
      top = make(client.parent, 0, 0, 600, 400);
      const std::uint32_t normal[2] = {1, 0};
      const xcb_atom_t state = client.atom("WM_STATE");
      xcb_change_property(client.c, XCB_PROP_MODE_REPLACE, top, state, state, 32, 2, normal);
      outer = top;
    } else {
      top = client.parent;
    }
    if (kind == Kind::TakesDrops) {
      const std::uint32_t version = 5;
      xcb_change_property(client.c, XCB_PROP_MODE_REPLACE, top, client.atom("XdndAware"),
                          XCB_ATOM_ATOM, 32, 1, &version);
    }
    if (kind == Kind::NamesProxy) {
      other = make(top, 500, 300, 10, 10);
      const std::uint32_t version = 5;
      xcb_change_property(client.c, XCB_PROP_MODE_REPLACE, other, client.atom("XdndAware"),
                          XCB_ATOM_ATOM, 32, 1, &version);
      set_proxy(other, other);
      set_proxy(top, other);
    }
    parent = make(outer, 20, 10, 400, 300);
    client.sync();
  }

  xcb_window_t make(xcb_window_t in, std::int16_t x, std::int16_t y, std::uint16_t w,
                    std::uint16_t h) {
    const xcb_window_t id = xcb_generate_id(client.c);
    xcb_create_window(client.c, XCB_COPY_FROM_PARENT, id, in, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, client.screen->root_visual, 0, nullptr);
    xcb_map_window(client.c, id);
    return id;
  }
  void set_proxy(xcb_window_t on, xcb_window_t proxy) {
    xcb_change_property(client.c, XCB_PROP_MODE_REPLACE, on, client.atom("XdndProxy"),
                        XCB_ATOM_WINDOW, 32, 1, &proxy);
    client.sync();
  }
  // The window that `on`'s XdndProxy names, 0 for none.
  xcb_window_t proxy_of(xcb_window_t on) {
    const auto bytes = client.property(on, client.atom("XdndProxy"));
    xcb_window_t w = 0;
    if (bytes.size() == 4) std::memcpy(&w, bytes.data(), 4);
    return w;
  }

  Client client;
  xcb_window_t top = 0, parent = 0, other = 0;
};

const std::string ONE_PRESET = "file:///home/a/One.preset\r\n";

std::vector<const event::DragDropped*> drops_of(const Recorder& recorder) {
  std::vector<const event::DragDropped*> drops;
  for (const auto& e : recorder.events) {
    if (const auto* d = std::get_if<event::DragDropped>(&e)) drops.push_back(d);
  }
  return drops;
}

TEST(X11Drops, TheEditorStandsForATopLevelThatTakesNoDrops) {
  struct Case {
    Host::Kind kind;
    bool proxied;  // the editor is the top level's proxy while shown
  };
  const Case cases[] = {
      {Host::Kind::Plain, true},
      {Host::Kind::Managed, true},
      {Host::Kind::TakesDrops, false},
      {Host::Kind::NamesProxy, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Host host(c.kind);
    Recorder* recorder = nullptr;
    auto window = open_recorded(host.client, recorder, {}, {}, host.parent);
    const xcb_window_t editor = window->id();
    const xcb_window_t before = c.kind == Host::Kind::NamesProxy ? host.other : 0;
    EXPECT_EQ(host.proxy_of(editor), editor);
    EXPECT_EQ(host.proxy_of(host.top), c.proxied ? editor : before);
    if (c.kind == Host::Kind::Managed) {
      EXPECT_EQ(host.proxy_of(host.client.parent), 0u);
    }

    const auto out = DragSource().drag(*window, DragSource::Finder::Gtk, 60, 40, ONE_PRESET);
    EXPECT_EQ(out.target, host.top);
    if (c.proxied) {
      EXPECT_EQ(out.replies_name, (std::vector<xcb_window_t>{host.top, host.top}));
      EXPECT_TRUE(out.finished);
      const auto drops = drops_of(*recorder);
      ASSERT_EQ(drops.size(), 1u);
      EXPECT_EQ(drops[0]->files, std::vector<std::filesystem::path>{"/home/a/One.preset"});
      EXPECT_EQ(drops[0]->x, 40.0);
      EXPECT_EQ(drops[0]->y, 30.0);
    } else {
      EXPECT_NE(out.sent_to, editor);
      EXPECT_TRUE(drops_of(*recorder).empty());
    }

    ASSERT_TRUE(window->hide().ok());
    EXPECT_EQ(host.proxy_of(host.top), before);
    ASSERT_TRUE(window->show().ok());
    EXPECT_EQ(host.proxy_of(host.top), c.proxied ? editor : before);
    window.reset();
    EXPECT_EQ(host.proxy_of(host.top), before);
    EXPECT_EQ(host.client.property(host.top, host.client.atom("XdndAware")).size(),
              c.kind == Host::Kind::TakesDrops ? 4u : 0u);
  }
}

TEST(X11Drops, ATopLevelsProxyNamedAnewIsLeftAtClose) {
  Host host(Host::Kind::Plain);
  Recorder* recorder = nullptr;
  auto window = open_recorded(host.client, recorder, {}, {}, host.parent);
  ASSERT_EQ(host.proxy_of(host.top), window->id());
  const xcb_window_t other = host.make(host.top, 500, 300, 10, 10);
  host.set_proxy(host.top, other);
  window.reset();
  EXPECT_EQ(host.proxy_of(host.top), other);
}

TEST(X11Drops, DragsOfEitherToolkit) {
  struct Case {
    DragSource::Finder finder;
    int x, y;      // the pointer on the screen
    bool dropped;  // only over the editor, though it stands for the whole top level
  };
  const Case cases[] = {
      {DragSource::Finder::Gtk, 60, 40, true},
      {DragSource::Finder::Qt, 60, 40, true},
      {DragSource::Finder::Gtk, 300, 200, false},
      {DragSource::Finder::Gtk, 5, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.finder) << " at " << c.x << ", " << c.y);
    Host host(Host::Kind::Plain);
    Recorder* recorder = nullptr;
    auto window = open_recorded(host.client, recorder, {}, {}, host.parent);
    const auto out = DragSource().drag(*window, c.finder, c.x, c.y, ONE_PRESET);
    // Qt's source stops at the editor's window, which it addresses itself.
    const xcb_window_t named = c.finder == DragSource::Finder::Qt ? window->id() : host.top;
    EXPECT_EQ(out.target, named);
    EXPECT_EQ(out.sent_to, window->id());
    ASSERT_FALSE(out.replies_name.empty());
    for (const xcb_window_t w : out.replies_name) EXPECT_EQ(w, named);
    EXPECT_EQ(out.accepted, c.dropped);
    EXPECT_EQ(out.finished, c.dropped);
    EXPECT_EQ(drops_of(*recorder).size(), c.dropped ? 1u : 0u);
  }
}

TEST(X11Drops, LocalFilesOfAUriList) {
  struct Case {
    std::string list;
    std::optional<std::vector<std::filesystem::path>> files;
  };
  const Case cases[] = {
      {"file:///home/a/One.preset\r\nfile://localhost/home/a/Two%20B.presetbank\r\n",
       std::vector<std::filesystem::path>{"/home/a/One.preset", "/home/a/Two B.presetbank"}},
      {"file://otherhost/x.preset\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    Host host(Host::Kind::Plain);
    Recorder* recorder = nullptr;
    auto window = open_recorded(host.client, recorder, {}, {}, host.parent);
    const auto out = DragSource().drag(*window, DragSource::Finder::Qt, 60, 40, c.list);
    EXPECT_EQ(out.finished, c.files.has_value());
    const auto drops = drops_of(*recorder);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0]->files, c.files);
    EXPECT_TRUE(std::any_of(recorder->events.begin(), recorder->events.end(), [](const auto& e) {
      return std::holds_alternative<event::DragEntered>(e);
    }));
  }
}

}  // namespace
