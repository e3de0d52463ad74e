/*
 * Turns raw events into actions of the preset browser: hovering, picking rows, dragging presets
 * into folders, menus, search and the footer commands. A press on a user preset is first only
 * noted in press_ and becomes drag_ once the pointer has moved far enough; the release then moves
 * the preset or drops the drag. Other list events go through forward, which lets the lists handle
 * them and then acts on the row they left in a pick cell. Replies carry the damage, so a method
 * that changes hover or drag state must report both the old and the new rectangles.
 */
#include <cmath>
#include <utility>

#include "quillframe/browser.h"
#include "quillframe/browser_menus.h"
#include "quillframe/dialog.h"
#include "quillframe/editor_state.h"

namespace quillframe::browser {

namespace input = quillframe_core::input;
using Raw = input::RawKind;

namespace {

// The right and bottom edges are outside, so a point on the border of two touching rectangles
// belongs to one of them.
bool inside(const Rect& r, Point p) {
  return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// Empties the cell while reading it, so that a pick is acted on once.
std::optional<std::size_t> take(const PickCell& cell) {
  return std::exchange(*cell.change(), std::nullopt);
}

void push_damage(std::vector<Rect>& out, const std::optional<Rect>& r) {
  if (r) out.push_back(*r);
}

Reply damage_reply(std::vector<Rect> rects) {
  if (rects.empty()) return Reply::Nothing{};
  return Reply::Damage{std::move(rects)};
}

}  // namespace

// Rows and hit tests.

std::optional<std::size_t> PresetBrowser::place_row_at(Point p) const {
  // The test covers the full width of the list, scroll bar included, and leaves out 3 units at its
  // top and bottom, as the rows are inset.
  const float top = rect_.y + 30.0f;
  if (!(p.x >= rect_.x + 5.0f && p.x < rect_.x + 5.0f + left_width() - 2.0f && p.y >= top &&
        p.y < top + (rect_.h - 56.0f) - 6.0f)) {
    return std::nullopt;
  }
  const float r = std::floor((p.y - top + places_->scroll) / list::ROW_HEIGHT);
  // Written as negated comparisons, so that a NaN position also ends here instead of reaching the
  // cast.
  if (!(r >= 0.0f) || !(r < static_cast<float>(places_->row_count()))) return std::nullopt;
  return static_cast<std::size_t>(r);
}

std::optional<std::size_t> PresetBrowser::preset_row_at(Point p) const {
  // The list's own hit test, so that its scroll-bar gutter is never a row.
  return presets_->row_at(p.x, p.y);
}

// An index past the end is answered with false, so callers may pass one that a rebuild has made
// stale.
bool PresetBrowser::is_user_entry(std::size_t i) const {
  return i < entries_->size() && !std::holds_alternative<FactoryPlace>((*entries_)[i].place);
}

// The user root is left out as well as the factory categories, since it isn't a folder with a name
// of its own.
bool PresetBrowser::is_named_folder_row(std::size_t j) const {
  if (j >= place_rows_.size()) return false;
  const auto* place = std::get_if<Place>(&place_rows_[j].value);
  return place && std::holds_alternative<UserFolder>(*place);
}

// Dragging.

std::optional<std::pair<std::size_t, std::optional<std::string>>> PresetBrowser::drop_target(
    const Held& drag) const {
  // A refresh during the drag may have put a factory preset at the held index.
  if (!is_user_entry(drag.entry)) return std::nullopt;
  const auto j = place_row_at(drag.point);
  if (!j) return std::nullopt;
  const auto* place = std::get_if<Place>(&place_rows_[*j].value);
  // Headings and the New Folder row hold no place, and factory categories take no presets.
  if (!place || std::holds_alternative<FactoryPlace>(*place)) return std::nullopt;
  // The preset's own folder is no target, so letting go there just ends the drag.
  if (*place == (*entries_)[drag.entry].place) return std::nullopt;
  return std::pair{*j, folder_of(*place)};
}

// The ghost sits 10 units right of the pointer and is kept inside the browser. With a browser 300
// wide at x 0 and a name 60 wide, the box is 72 wide and its left edge stops at 299 - 72 = 227,
// even when the pointer is at 250.
std::optional<Rect> PresetBrowser::ghost_rect(const Held& drag) const {
  if (drag.entry >= entries_->size()) return std::nullopt;
  const float tw = lettering_.width((*entries_)[drag.entry].name, 1.0f);
  const auto [x, y, w, h] = rect_;
  return Rect{std::fmin(drag.point.x + 10.0f, x + w - 1.0f - (tw + 12.0f)),
              std::fmin(std::fmax(drag.point.y - 9.0f, y + 1.0f), y + h - 19.0f), tw + 12.0f, 18.0f};
}

// What a drag paints at its present point. pointer_move asks for it before and after changing the
// point.
std::vector<Rect> PresetBrowser::drag_rects(const Held& drag) const {
  std::vector<Rect> out;
  if (const auto target = drop_target(drag)) out.push_back(place_row_rect(target->first));
  push_damage(out, ghost_rect(drag));
  return out;
}

// Events.

Reply PresetBrowser::input(const Raw& event, editor::EditorState& state) {
  if (std::holds_alternative<Raw::PointerDown>(event.event)) return pointer_down(event, state);
  if (std::holds_alternative<Raw::PointerUp>(event.event)) return pointer_up(event, state);
  if (std::holds_alternative<Raw::PointerMove>(event.event)) return pointer_move(event, state);
  if (std::holds_alternative<Raw::Wheel>(event.event)) return forward(event, state);
  if (std::holds_alternative<Raw::Key>(event.event)) return key(event, state);
  if (std::holds_alternative<Raw::PointerLeft>(event.event)) return pointer_left(event, state);
  return Reply::Nothing{};
}

Reply PresetBrowser::pointer_down(const Raw& event, editor::EditorState& state) {
  const auto& down = std::get<Raw::PointerDown>(event.event);
  const Point p = down.position;
  // The close mark, search field and footer are tested before the button kind, so they react to
  // any mouse button. Only below does a secondary press open a menu and another non-primary one
  // get ignored.
  if (inside(close_area(), p)) return Reply::Close{};
  if (inside(search_rect(), p)) return search_->input(event, state);
  for (std::size_t i = 0; i < footer_labels_.size(); ++i) {
    if (inside(footer_button(i), p)) return footer_command(i, state);
  }
  if (down.button.kind == input::ButtonKind::Secondary) return context_menu(p);
  if (down.button.kind != input::ButtonKind::Primary) return Reply::Nothing{};

  // A band 22 units wide around the dots. A primary press there opens the row's menu instead of
  // selecting the row or starting a drag.
  const auto on_mark = [&](float right) { return p.x >= right - 30.0f && p.x < right - 8.0f; };
  if (const auto j = place_row_at(p);
      j && is_named_folder_row(*j) && on_mark(places_rect().x + left_width() - 1.0f)) {
    return context_menu(p);
  }
  const auto i = preset_row_at(p);
  const Rect presets = presets_rect();
  if (i && is_user_entry(*i) && on_mark(presets.x + presets.w - 1.0f)) return context_menu(p);
  // Only the user's own presets can be dragged. Any other press clears press_, so that a later
  // move can't start a drag from an old one.
  if (i && is_user_entry(*i)) {
    press_ = Held{*i, p};
  } else {
    press_.reset();
  }
  return forward(event, state);
}

Reply PresetBrowser::context_menu(Point p) {
  // Where a confirmation would go, worked out here because the menus don't know the browser's
  // rectangle.
  const Rect confirm = dialog::centred_over(rect_, 260.0f, 74.0f, bounds_w_, bounds_h_);
  if (const auto i = preset_row_at(p)) {
    if (!is_user_entry(*i)) return Reply::Redraw{};
    const Entry& entry = (*entries_)[*i];
    return Reply::Push{preset_menu(p, presets::PresetPath(folder_of(entry.place), entry.name),
                                   entry.place, shared_, preset_row_rect(*i), confirm, bounds_w_,
                                   bounds_h_)};
  }
  if (const auto j = place_row_at(p); j && is_named_folder_row(*j)) {
    const Place& place = std::get<Place>(place_rows_[*j].value);
    return Reply::Push{folder_menu(p, std::get<UserFolder>(place).name, shared_,
                                   place_row_rect(*j), place == shown_place_, confirm, bounds_w_,
                                   bounds_h_)};
  }
  return Reply::Redraw{};
}

// Without a drag, the release goes on to the search field and the lists. With one, the preset is
// moved in the store, and the listing, the current preset's place and the shown place follow it.
Reply PresetBrowser::pointer_up(const Raw& event, editor::EditorState& state) {
  // Both are cleared before anything else, so no return path leaves a drag running and relist
  // works with no row held.
  press_.reset();
  const auto drag = std::exchange(drag_, std::nullopt);
  if (!drag) {
    (void)search_->input(event, state);
    return forward(event, state);
  }
  const auto target = drop_target(*drag);
  if (!target) {
    // The press selected the held row; the selection goes back to the current preset.
    presets_->pressed.reset();
    presets_->selected = current_entry(state);
    return Reply::Redraw{};
  }
  const Entry entry = (*entries_)[drag->entry];
  const presets::PresetPath path(folder_of(entry.place), entry.name);
  std::optional<std::string_view> to;
  // Only a view of the string in target, which lives until the end of the method.
  if (target->second) to = *target->second;
  // Has to be taken before the store is changed, as preset_moved gets it afterwards together with
  // the old and new paths.
  const auto before = shared_.read()->before();
  auto moved = shared_.change()->store->move_to(path, to);
  if (!moved) {
    say(shared_, moved.error());
  } else {
    shared_.change()->preset_moved(path, presets::PresetPath(target->second, entry.name), before);
    // If the moved preset is the loaded one, its place must follow, or current_entry would no
    // longer match it to its row.
    if (state.current.name == entry.name && state.current.place == entry.place) {
      state.current.place = user_place(target->second);
    }
    shown_place_ = user_place(target->second);
    seeking_ = false;
    say(shared_, std::nullopt);
  }
  // Runs after a failed move too, so the lists then show what the store really holds.
  relist(state);
  return Reply::Redraw{};
}

Reply PresetBrowser::pointer_move(const Raw& event, editor::EditorState& state) {
  const Point p = std::get<Raw::PointerMove>(event.event).position;
  pointer_ = p;
  // A press that wanders a little stays a click: a move by (3, 2) is 3.6 units and does nothing,
  // while (3, 3) is 4.2 and starts the drag.
  if (press_ && !drag_ && std::hypot(p.x - press_->point.x, p.y - press_->point.y) > 4.0f) {
    drag_ = Held{press_->entry, p};
    std::vector<Rect> damage;
    // The hovered rows lose their dots when a drag begins, so they have to be painted again.
    if (place_hover) push_damage(damage, places_->row_damage(*place_hover));
    if (preset_hover) push_damage(damage, presets_->row_damage(*preset_hover));
    for (const Rect& r : drag_rects(*drag_)) damage.push_back(r);
    return damage_reply(std::move(damage));
  }
  if (drag_) {
    // The rectangles of the old point are collected before the point changes; without them the
    // previous ghost and target outline would stay on screen.
    std::vector<Rect> damage = drag_rects(*drag_);
    drag_->point = p;
    for (const Rect& r : drag_rects(*drag_)) damage.push_back(r);
    return damage_reply(std::move(damage));
  }

  Reply from_field = search_->input(event, state);
  Reply reply = damage_reply(hover(p)).and_(std::move(from_field));
  return std::move(reply).and_(forward(event, state));
}

Reply PresetBrowser::pointer_left(const Raw& event, editor::EditorState& state) {
  // Forgetting the position also stops relight from lighting rows after the pointer has gone.
  pointer_.reset();
  return damage_reply(hover(std::nullopt)).and_(forward(event, state));
}

// Works out what lies under the point, stores it, and returns the rectangles of whatever lost or
// gained the hover. No point means nothing is hovered, and an unchanged hover adds no damage.
std::vector<Rect> PresetBrowser::hover(std::optional<Point> p) {
  std::vector<Rect> damage;
  const bool close = p && inside(close_area(), *p);
  if (close != close_hover) damage.push_back(close_area());
  close_hover = close;
  const auto place = p ? place_row_at(*p) : std::nullopt;
  if (place != place_hover) {
    if (place_hover) push_damage(damage, places_->row_damage(*place_hover));
    if (place) push_damage(damage, places_->row_damage(*place));
    place_hover = place;
  }
  const auto preset = p ? preset_row_at(*p) : std::nullopt;
  if (preset != preset_hover) {
    if (preset_hover) push_damage(damage, presets_->row_damage(*preset_hover));
    if (preset) push_damage(damage, presets_->row_damage(*preset));
    preset_hover = preset;
  }
  std::optional<std::size_t> footer;
  for (std::size_t i = 0; p && i < footer_labels_.size(); ++i) {
    if (inside(footer_button(i), *p)) {
      footer = i;
      break;
    }
  }
  if (footer != footer_hover) {
    if (footer_hover) damage.push_back(footer_button(*footer_hover));
    if (footer) damage.push_back(footer_button(*footer));
    footer_hover = footer;
  }
  return damage;
}

// After a rebuild other rows may lie under a resting pointer, so the hover is worked out again
// without waiting for a move. The new list objects have their own hovered row, which is set here
// too. The damage is dropped because whole lists have just been remade.
void PresetBrowser::relight() {
  if (!pointer_) return;
  (void)hover(pointer_);
  places_->hovered = places_->row_at(pointer_->x, pointer_->y);
  presets_->hovered = presets_->row_at(pointer_->x, pointer_->y);
}

Reply PresetBrowser::key(const Raw& event, editor::EditorState& state) {
  const auto& k = std::get<Raw::Key>(event.event);
  if (!k.pressed) return Reply::Nothing{};
  using input::KeyCode;
  // These keys drive the presets list even while text is being typed, so a search result can be
  // chosen without leaving the field. Other keys go to the search field.
  switch (k.key.code) {
    case KeyCode::Enter:
    case KeyCode::ArrowUp:
    case KeyCode::ArrowDown:
    case KeyCode::PageUp:
    case KeyCode::PageDown: {
      Reply reply = presets_->input(event, state);
      if (const auto pick = take(preset_pick_)) return load(*pick, state);
      return reply;
    }
    default:
      break;
  }
  Reply reply = search_->input(event, state);
  // Checked after the field has handled the key. If its text changed, the rows changed too and the
  // field's own damage would not be enough.
  if (apply_search(state)) return Reply::Redraw{};
  return reply;
}

// Presses and wheel turns go to the list under the pointer. Events of other kinds go to both
// lists, so a list still hears of a release that happens outside it.
Reply PresetBrowser::forward(const Raw& event, editor::EditorState& state) {
  Reply reply;
  const auto position = [&]() -> std::optional<Point> {
    if (const auto* down = std::get_if<Raw::PointerDown>(&event.event)) return down->position;
    if (const auto* wheel = std::get_if<Raw::Wheel>(&event.event)) return wheel->position;
    return std::nullopt;
  }();
  if (position) {
    if (inside(places_rect(), *position)) {
      reply = places_->input(event, state);
    } else if (inside(presets_rect(), *position)) {
      reply = presets_->input(event, state);
    }
  } else {
    Reply first = places_->input(event, state);
    reply = std::move(first).and_(presets_->input(event, state));
  }

  if (const auto j = take(place_pick_); j && *j < place_rows_.size()) {
    // A copy, because the rebuilds below replace place_rows_.
    const PlaceRow row = place_rows_[*j];
    if (std::holds_alternative<PlaceRow::Heading>(row.value)) {
      // A heading can't be shown, so the list is made again with the selection back on the shown
      // place.
      rebuild_places();
      return Reply::Redraw{};
    }
    if (const auto* place = std::get_if<Place>(&row.value)) {
      shown_place_ = *place;
      // A place chosen by hand ends the search for the current preset's place, which would
      // otherwise switch the view away later.
      seeking_ = false;
      // A query left in place would go on listing matches from every place instead of the one just
      // picked.
      empty_search();
      relist(state);
      return Reply::Redraw{};
    }
    return new_folder(state);
  }
  if (const auto i = take(preset_pick_)) return load(*i, state);
  return reply;
}

// Creates a folder in the store, shows it and opens the rename box over its new row. The search is
// emptied first, so that the new folder's own contents are listed.
Reply PresetBrowser::new_folder(editor::EditorState& state) {
  const auto before = shared_.read()->before();
  // The lists are made again below: letting go of the rows first lets the new folder go
  // into the listing rather than into a copy of every preset.
  entries_ = std::make_shared<const EntryRows>();
  auto made = shared_.change()->store->create_folder();
  if (made) shared_.change()->folder_added(*made, before);
  if (!made) {
    say(shared_, made.error());
    // The rows were let go above, so they have to be made again on failure as well, or the presets
    // list would stay without text.
    rebuild_places();
    rebuild_presets(state);
    return Reply::Redraw{};
  }
  say(shared_, std::nullopt);
  shown_place_ = UserFolder{*made};
  seeking_ = false;
  empty_search();
  relist(state);
  // The row is looked up after relist, since the new folder can shift the others and the rebuild
  // may scroll the list to it.
  std::size_t k = 0;
  for (std::size_t j = 0; j < place_rows_.size(); ++j) {
    const auto* place = std::get_if<Place>(&place_rows_[j].value);
    if (place && *place == shown_place_) {
      k = j;
      break;
    }
  }
  return Reply::Push{folder_rename(shared_, place_row_rect(k), *made, true)};
}

// Footer.

Reply PresetBrowser::footer_command(std::size_t i, editor::EditorState& state) {
  // Commands are told apart by label because the indices shift: Random is button 0 without
  // preset_io_, and button 3 when Export, Import and Share come before it.
  const std::string& label = footer_labels_[i];
  if (label == "Export") {
    return Reply::Push{export_menu(export_menu_rect(), preset_io_, shared_)};
  }
  if (label == "Import") {
    preset_io_->import_();
    return Reply::Redraw{};
  }
  if (label == "Share") {
    // The current sound is shared as preset text, with any unsaved changes the state puts into it;
    // the status line shows the outcome either way.
    const auto shared = preset_io_->share(state.current_preset_text().second);
    say(shared_, shared ? std::string("Link copied") : shared.error());
    return Reply::Redraw{};
  }
  if (label == "Random") {
    state.randomise_preset_seeded(state.randomise_preset());
    say(shared_, std::nullopt);
    return Reply::Redraw{};
  }
  if (label == "Init") {
    state.init_preset();
    say(shared_, std::nullopt);
    return Reply::Redraw{};
  }
  if (label == "Save") {
    // There are three outcomes: an error is shown, a sound that needs a name goes on to Save As,
    // and a finished save is announced through the state.
    const auto saved = state.save_preset_in_place();
    if (!saved) {
      say(shared_, saved.error());
      return Reply::Redraw{};
    }
    if (*saved == editor::presets::SaveInPlace::needs_name) return save_as(state);
    state.flash_preset("Saved \u201c" + state.current.name.value_or("") + "\u201d");
    return Reply::Redraw{};
  }
  // The one label left is Save As.
  return save_as(state);
}

}  // namespace quillframe::browser
