/*
 * Builds the browser's menus, rename fields and dialogs, with the callbacks that act on them. A
 * callback runs later with the editor state and answers with a Reply, which may close the widget
 * or put another in its place. Renames, moves and deletes keep one order: before() is read, the
 * store is changed, and only on success are the listing and the editor's current preset brought in
 * line. Failures there go to the shared status through report. Saving writes through the editor
 * state instead, and asks before it replaces a preset.
 */
#include "quillframe/browser_menus.h"

#include <algorithm>
#include <utility>

#include "quillframe/dialog.h"
#include "quillframe/editor_state.h"
#include "quillframe/library.h"
#include "unicode.h"

namespace quillframe::browser {

using presets::PresetPath;

namespace {

constexpr std::string_view NO_EXPORT = "No user presets to export";

std::string curly(std::string_view name) { return "\u201c" + std::string(name) + "\u201d"; }

// The editor's current preset is the one at (place, name).
bool is_current(const editor::EditorState& state, const Place& place, std::string_view name) {
  return state.current.name == name && state.current.place == place;
}

// Status, dirty, and nothing else.
void report(const SharedHandle& shared, std::optional<std::string> status) {
  auto s = shared.change();
  s->status = std::move(status);
  s->dirty = true;
}

// An empty list still gets the height of one row. move_menu can need this: a preset in the root of
// a store without folders has no targets.
float menu_height(std::size_t rows) {
  return list::ROW_HEIGHT * static_cast<float>(std::max<std::size_t>(rows, 1)) + 6.0f;
}

Reply export_all(editor::EditorState& state, const SharedHandle& shared,
                 presets::PresetIo& io) {
  if (!state.current.store) {
    report(shared, std::string(NO_EXPORT));
    return Reply::Close{};
  }
  // The lambda lets go of the read handle before report asks to change the same shared state.
  auto exported = [&] {
    const auto s = shared.read();
    return library::export_library(*s->store, state.current.app);
  }();
  if (!exported) {
    report(shared, exported.error());
    return Reply::Close{};
  }
  if (exported->count == 0) {
    report(shared, std::string(NO_EXPORT));
    return Reply::Close{};
  }
  io.export_("User presets.presetbank", exported->text);
  // Unreadable presets do not stop the export. The status gives their number but names only the
  // first, starting for instance "Left out 3 unreadable presets: ". With none left out, the status
  // is not touched.
  if (!exported->unread.empty()) {
    const std::size_t n = exported->unread.size();
    report(shared, "Left out " + std::to_string(n) + " unreadable preset" + (n == 1 ? "" : "s") +
                       ": " + curly(exported->unread.front().text()));
  }
  return Reply::Close{};
}

}  // namespace

// The menu is asked for 42 high with its top 42 above the button's, so that its lower edge meets
// the button.
Rect PresetBrowser::export_menu_rect() const {
  const Rect button = footer_button(0);
  return menu_rect(button.x, button.y - 42.0f, 42.0f, bounds_w_, bounds_h_);
}

Reply PresetBrowser::save_as(editor::EditorState& state) {
  // The folder on show is only a suggestion, which save_as_dialog may override. Without a preset
  // setup there is no dialog, and nothing happens.
  auto dialog = save_as_dialog(state, rect_, folder_of(shown_place_));
  if (!dialog) return Reply::Nothing{};
  return Reply::Push{std::move(dialog)};
}

// The callback keeps its own share of io and shared, since it runs after this function has
// returned.
std::unique_ptr<list::List> export_menu(Rect rect, std::shared_ptr<presets::PresetIo> io,
                                        SharedHandle shared) {
  return std::make_unique<list::List>(
      rect, std::vector<std::string>{"This preset\u2026", "All user presets\u2026"},
      [io = std::move(io), shared = std::move(shared)](std::size_t row,
                                                       editor::EditorState& state) -> Reply {
        if (row == 0) {
          const auto [name, text] = state.current_preset_text();
          io->export_(name + ".preset", text);
          return Reply::Close{};
        }
        return export_all(state, shared, *io);
      });
}

// shown tells folder_rename whether the view should follow the folder to its new name.
std::unique_ptr<list::List> folder_menu(Point at, std::string folder, SharedHandle shared,
                                        Rect row, bool shown, Rect confirm, float area_w,
                                        float area_h) {
  return std::make_unique<list::List>(
      menu_rect(at.x, at.y, menu_height(2), area_w, area_h),
      std::vector<std::string>{"Rename", "Delete"},
      [folder = std::move(folder), shared = std::move(shared), row, shown, confirm](
          std::size_t r, editor::EditorState&) -> Reply {
        if (r == 0) return Reply::Replace{folder_rename(shared, row, folder, shown)};
        return Reply::Replace{folder_delete(shared, confirm, folder)};
      });
}

std::unique_ptr<list::List> preset_menu(Point at, PresetPath path, Place place,
                                        SharedHandle shared, Rect row, Rect confirm, float area_w,
                                        float area_h) {
  // Kept for the callback as well, so that the move menu is anchored at the corner of this one.
  const Rect own = menu_rect(at.x, at.y, menu_height(3), area_w, area_h);
  return std::make_unique<list::List>(
      own, std::vector<std::string>{"Rename", "Move to\u2026", "Delete"},
      [path = std::move(path), place = std::move(place), shared = std::move(shared), row, own,
       confirm, area_w, area_h](std::size_t r, editor::EditorState&) -> Reply {
        if (r == 0) return Reply::Replace{preset_rename(shared, row, path, place)};
        if (r == 1) {
          return Reply::Replace{move_menu(area_w, area_h, shared, {own.x, own.y}, path, place)};
        }
        return Reply::Replace{preset_delete(shared, confirm, path, place)};
      });
}

std::unique_ptr<list::List> move_menu(float area_w, float area_h, SharedHandle shared,
                                      Point anchor, PresetPath path, Place place) {
  std::vector<std::optional<std::string>> targets;
  // An empty target is the root, offered only to a preset that is in a folder. From Bass, with
  // folders Bass and Keys, the targets are the root and Keys.
  if (path.folder) targets.emplace_back();
  for (auto& folder : shared.read()->store->folders()) {
    if (folder != path.folder) targets.emplace_back(std::move(folder));
  }
  std::vector<std::string> labels;
  labels.reserve(targets.size());
  // Labels match targets one for one, so the row chosen in the list is also the index of its
  // target.
  for (const auto& t : targets) labels.push_back(t ? *t : std::string(presets::ROOT_NAME));
  const Rect rect = menu_rect(anchor.x, anchor.y, menu_height(targets.size()), area_w, area_h);
  return std::make_unique<list::List>(
      rect, std::move(labels),
      [targets = std::move(targets), path = std::move(path), place = std::move(place),
       shared = std::move(shared)](std::size_t r, editor::EditorState& state) -> Reply {
        // With no targets the menu is still one row tall, so a row without a target does nothing.
        if (r >= targets.size()) return Reply::Nothing{};
        const auto& target = targets[r];
        std::optional<std::string_view> to;
        if (target) to = *target;
        // Must be read before the store changes: afterwards the generation can no longer show
        // whether the listing was up to date until this move.
        const auto before = shared.read()->before();
        auto moved = shared.change()->store->move_to(path, to);
        if (!moved) {
          report(shared, moved.error());
          return Reply::Close{};
        }
        shared.change()->preset_moved(path, PresetPath(target, path.name), before);
        // Without this the editor's current place would still be the folder the preset has left.
        if (is_current(state, place, path.name)) state.current.place = user_place(target);
        // The target becomes the pending place even when the preset moved is not the editor's
        // current one.
        shared.change()->pending_place = user_place(target);
        report(shared, std::nullopt);
        return Reply::Close{};
      });
}

std::unique_ptr<textfield::TextField> folder_rename(SharedHandle shared, Rect rect,
                                                    std::string folder, bool shown) {
  // folder is copied into the closure, not moved: it is also the field's first text, which the
  // constructor reads after the closure has been built.
  auto field = std::make_unique<textfield::TextField>(
      rect, folder,
      [old = folder, shared = std::move(shared), shown](std::string text,
                                                        editor::EditorState& state) -> Reply {
        const auto before = shared.read()->before();
        auto renamed = shared.change()->store->rename_folder(old, text);
        if (!renamed) {
          report(shared, renamed.error());
          // A refused name answers with Redraw, not Close, so this reply does not end the editing.
          // A refused move, by contrast, closes its menu.
          return Reply::Redraw{};
        }
        // The name as the store now holds it.
        auto stored = presets::valid_folder_name(text);
        // The listing needs the stored spelling, which may differ from what was typed. If the name
        // check gives no value, the trimmed text is used.
        const std::string name = stored ? *stored : std::string(presets::unicode::trim(text));
        shared.change()->folder_renamed(old, name, before);
        if (state.current.place == Place(UserFolder{old})) state.current.place = UserFolder{name};
        // When the folder was not the one shown, the pending place is left as it was.
        if (shown) shared.change()->pending_place = UserFolder{name};
        report(shared, std::nullopt);
        return Reply::Close{};
      });
  field->title = "Folder Name";
  return field;
}

std::unique_ptr<textfield::TextField> preset_rename(SharedHandle shared, Rect rect, PresetPath path,
                                                    Place place) {
  auto field = std::make_unique<textfield::TextField>(
      rect, path.name,
      [path, place = std::move(place), shared = std::move(shared)](
          std::string text, editor::EditorState& state) -> Reply {
        const auto before = shared.read()->before();
        auto renamed = shared.change()->store->rename(path, text);
        if (!renamed) {
          report(shared, renamed.error());
          return Reply::Redraw{};
        }
        auto stored = presets::valid_name(text);
        std::string name = stored ? *stored : std::string(presets::unicode::trim(text));
        // To the listing a rename is a move within the same folder, which also puts the preset at
        // its new place in name order.
        shared.change()->preset_moved(path, PresetPath(path.folder, name), before);
        // name is moved out here, so this has to come after the listing has used it.
        if (is_current(state, place, path.name)) state.current.name = std::move(name);
        report(shared, std::nullopt);
        return Reply::Close{};
      });
  field->title = "Preset Name";
  return field;
}

std::unique_ptr<dialog::Confirm> folder_delete(SharedHandle shared, Rect rect, std::string folder) {
  // Counted when the dialog is built, so the message gives the number at that time. The wording
  // differs for none, one and several, as in "and its 4 presets?".
  const std::size_t count = shared.read()->store->presets_in(folder).size();
  std::string message;
  if (count == 0) {
    message = "Delete " + curly(folder) + "?";
  } else if (count == 1) {
    message = "Delete " + curly(folder) + " and its preset?";
  } else {
    message = "Delete " + curly(folder) + " and its " + std::to_string(count) + " presets?";
  }
  return std::make_unique<dialog::Confirm>(
      rect, std::move(message), "Delete",
      [folder = std::move(folder), shared = std::move(shared)](editor::EditorState& state) -> Reply {
        const auto before = shared.read()->before();
        auto removed = shared.change()->store->remove_folder(folder);
        if (removed) {
          shared.change()->folder_removed(folder, before);
          // Only the place is reset, as the folder it refers to is gone; the current name stays.
          if (state.current.place == Place(UserFolder{folder})) state.current.place.reset();
          report(shared, "Deleted " + curly(folder));
        } else {
          report(shared, removed.error());
        }
        return Reply::Close{};
      });
}

std::unique_ptr<dialog::Confirm> preset_delete(SharedHandle shared, Rect rect, PresetPath path,
                                               Place place) {
  // Built before path is moved into the closure below, which would leave its name unusable here.
  std::string message = "Delete " + curly(path.name) + "?";
  return std::make_unique<dialog::Confirm>(
      rect, std::move(message), "Delete",
      [path = std::move(path), place = std::move(place),
       shared = std::move(shared)](editor::EditorState& state) -> Reply {
        const auto before = shared.read()->before();
        auto removed = shared.change()->store->remove(path);
        if (removed) {
          shared.change()->preset_removed(path, before);
          // Compared using the name and place from when the dialog was made, so deleting a preset
          // other than the current one leaves the editor's state alone.
          if (is_current(state, place, path.name)) state.current.place.reset();
          report(shared, "Deleted " + curly(path.name));
        } else {
          report(shared, removed.error());
        }
        return Reply::Close{};
      });
}

// Chooses the folder to suggest in this order: the user place of the current preset, the current
// random_category, then the folder passed in. Returns null when the state gives no preset setup.
std::unique_ptr<dialog::SaveAs> save_as_dialog(const editor::EditorState& state, Rect over,
                                               std::optional<std::string> folder) {
  auto setup = state.preset_setup();
  if (!setup) return nullptr;
  presets::SharedStore store = std::move(setup->store);
  std::string name = state.current.name.value_or("New Preset");
  std::vector<std::string> folders = store.folders();

  std::optional<std::string> initial = std::move(folder);
  const auto& place = state.current.place;
  // A factory place is no place to save to, so it is passed over and the category is tried.
  if (place && !std::holds_alternative<FactoryPlace>(*place)) {
    initial = folder_of(*place);
  } else if (const auto& category = state.current.random_category) {
    // Matches without regard to ASCII case, so the category "bass" finds the folder "Bass". Bytes
    // outside A to Z are compared as they are, and names of different lengths do not match.
    const auto same = [&](const std::string& f) {
      return std::equal(f.begin(), f.end(), category->begin(), category->end(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return lower(a) == lower(b);
      });
    };
    const auto it = std::find_if(folders.begin(), folders.end(), same);
    if (it != folders.end()) {
      initial = *it;
    } else {
      // Added only to the list the dialog offers, in name order; no folder is made in the store
      // here.
      folders.push_back(*category);
      presets::sort_names(folders);
      initial = *category;
    }
  }

  const float area_w = state.layout().w;
  const float area_h = state.layout().h;
  const Rect rect = dialog::centred_over(over, 280.0f, 130.0f, area_w, area_h);
  // Worked out now for the replace question, which may later take the place of this dialog.
  const Rect confirm = dialog::centred_over(over, 260.0f, 74.0f, area_w, area_h);
  return std::make_unique<dialog::SaveAs>(
      rect, std::move(name), std::move(initial), std::move(folders), area_w, area_h,
      [store, confirm](std::string typed, std::optional<std::string> folder,
                       editor::EditorState& state) -> quillframe_core::Result<Reply> {
        // A bad name or a failed write goes back as an error result instead of a Reply, so the
        // dialog receives the message.
        auto valid = presets::valid_name(typed);
        if (!valid) return quillframe_core::fail(valid.error());
        std::string name = std::move(valid).value();
        // A name already in use is not written yet. The reply swaps this dialog for a question,
        // and the write happens only in that question's callback.
        if (store.exists(PresetPath(folder, name))) {
          std::string message = "Replace " + curly(name) + "?";
          return Reply(Reply::Replace{std::make_unique<dialog::Confirm>(
              confirm, std::move(message), "Replace",
              [name, folder](editor::EditorState& state) -> Reply {
                auto written = state.write_user_preset(name, folder);
                // This callback can return only a Reply, so a failed write is shown through the
                // editor's status instead.
                state.current.status = written ? "Saved " + curly(name) : written.error();
                return Reply::Close{};
              })});
        }
        auto written = state.write_user_preset(name, folder);
        if (!written) return quillframe_core::fail(written.error());
        state.current.status = "Saved " + curly(name);
        return Reply(Reply::Close{});
      });
}

}  // namespace quillframe::browser
