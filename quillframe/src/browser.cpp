/*
 * Builds the preset browser, lays out its rectangles, fills its two lists and loads presets. Both
 * lists come from the shared store listing: rebuild_places makes the left one, and rebuild_presets
 * filters the right one by shown_place_ or, during a search, by query_. A click in a list only
 * leaves a row index in a pick cell, which the event code takes out and acts on. The store is read
 * in time slices by update and poll, and lists_behind_ remembers a rebuild that had to wait while
 * a press or drag holds a row index.
 */
#include "quillframe/browser.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quillframe-core/num.h"
#include "quillframe/editor_state.h"
#include "quillframe/text_file.h"
#include "grouped.h"
#include "unicode.h"

namespace quillframe::browser {

Seen seen(const editor::EditorState& state) {
  return {state.current.name, state.current.place, state.current.status};
}

// Headings stand flush left and the rows under them are indented by three spaces. The last return
// is reached only by a place that is neither a factory category nor a user folder.
std::string place_label(const PlaceRow& row) {
  if (const auto* heading = std::get_if<PlaceRow::Heading>(&row.value)) {
    return std::string(heading->text);
  }
  if (std::holds_alternative<PlaceRow::NewFolder>(row.value)) return "   + New Folder";
  const auto& place = std::get<Place>(row.value);
  if (const auto* f = std::get_if<FactoryPlace>(&place)) return "   " + std::string(f->category);
  if (const auto* u = std::get_if<UserFolder>(&place)) return "   " + u->name;
  return "   " + std::string(presets::ROOT_NAME);
}

// Keeps a 150 unit wide menu 2 units inside the area; a NaN px asks for the right edge. In an area
// of 400 x 300, a menu 60 high asked for at (300, 280) is moved left to 248, and as 298 is less
// than 340 it opens upwards from 220.
Rect menu_rect(float px, float py, float height, float area_w, float area_h) {
  const float left = std::isnan(px) ? area_w - 152.0f : std::fmax(std::fmin(px, area_w - 152.0f), 2.0f);
  const float top = area_h - 2.0f < py + height ? std::fmax(py - height, 2.0f) : py;
  return {left, top, 150.0f, height};
}

// Puts row i in the middle of the list, held to the scroll range. With rows of 18 units, row 20 of
// 100 in a list 186 high has 180 visible units and gives 360 - 81 = 279. When all rows fit, the
// upper limit is 0 and so is the result.
float centred_scroll(std::size_t i, std::size_t n, float list_h) {
  const float visible = list_h - 6.0f;
  const float target = list::ROW_HEIGHT * static_cast<float>(i) - (visible - list::ROW_HEIGHT) / 2.0f;
  return std::fmin(std::fmax(target, 0.0f),
                   std::fmax(list::ROW_HEIGHT * static_cast<float>(n) - visible, 0.0f));
}

// Construction and geometry.

PresetBrowser::PresetBrowser(Rect rect, std::unique_ptr<presets::PresetStore> store,
                             std::span<const FactoryPreset> factory,
                             const editor::EditorState& state,
                             std::chrono::steady_clock::time_point until)
    : shared_(quillframe_core::shared::make<Shared>("the preset browser")),
      place_pick_(quillframe_core::shared::make<std::optional<std::size_t>>("a place pick")),
      preset_pick_(quillframe_core::shared::make<std::optional<std::size_t>>("a preset pick")),
      lettering_(tooltip::Lettering::shared()),
      rect_(rect) {
  // An empty set of rows rather than null, so entries_ can be dereferenced before the first
  // rebuild_presets.
  entries_ = std::make_shared<const EntryRows>();
  {
    // The block ends this change before the constructor reads the same shared value further down.
    auto shared = shared_.change();
    shared->store = std::move(store);
    shared->factory.assign(factory.begin(), factory.end());
    shared->look(until);
  }
  // The first place shown is the current preset's own place, else the place where its name is
  // listed, else the first factory category, else the user root.
  if (state.current.place) {
    shown_place_ = *state.current.place;
  } else {
    std::optional<Place> found;
    if (state.current.name) {
      found = place_of_name(*state.current.name);
      // The name may still turn up in a part of the store not read yet, so read_on goes on looking
      // for it and then moves shown_place_ there.
      seeking_ = !found && shared_.read()->reading();
    }
    if (!found) {
      const auto categories = factory_categories(factory);
      if (!categories.empty()) {
        found = FactoryPlace{categories.front()};
      } else {
        found = UserRoot{};
      }
    }
    shown_place_ = std::move(*found);
  }
  search_ = new_search();
  seen_ = seen(state);
  preset_io_ = state.current.preset_io;
  bounds_w_ = state.layout().w;
  bounds_h_ = state.layout().h;
  // Export, Import and Share are added only when preset_io_ is set, and footer_command relies on
  // that when it uses preset_io_ without a test.
  if (preset_io_) {
    footer_labels_ = {"Export", "Import"};
    if (preset_io_->can_share()) footer_labels_.emplace_back("Share");
  }
  for (const char* label : {"Random", "Init", "Save", "Save As\u2026"}) {
    footer_labels_.emplace_back(label);
  }
  // Comes after shown_place_ is settled, as both rebuilds use it. During this first call presets_
  // is still null; relight doesn't touch it because no pointer position is known yet.
  rebuild_places();
  rebuild_presets(state);
}

// A browser 400 wide gives 144. Below about 278 the column stays at 100, and above about 472 it
// stays at 170.
float PresetBrowser::left_width() const {
  return std::fmin(std::fmax(0.36f * rect_.w, 100.0f), 170.0f);
}

// The height leaves 27 units above for the search field and 29 below, which is where status_rect
// begins.
Rect PresetBrowser::places_rect() const {
  return {rect_.x + 4.0f, rect_.y + 27.0f, left_width(), rect_.h - 56.0f};
}

// Starts 4 units right of the places column and ends 4 units short of the browser's right edge.
Rect PresetBrowser::presets_rect() const {
  const float lw = left_width();
  return {rect_.x + lw + 8.0f, rect_.y + 27.0f, rect_.w - lw - 12.0f, rect_.h - 56.0f};
}

Rect PresetBrowser::search_rect() const {
  return {rect_.x + 5.0f, rect_.y + 5.0f, rect_.w - 36.0f, 18.0f};
}

Rect PresetBrowser::close_area() const {
  return {rect_.x + rect_.w - 27.0f, rect_.y + 1.0f, 26.0f, 26.0f};
}

// Buttons are laid out from the right edge, so the place of one depends on the widths of all after
// it. With widths 60, 50 and 40 in a browser 300 wide, g is 1 and the middle button starts 1 + 54
// + 44 = 99 units from the right edge. When the row is too wide, g shrinks widths and gaps alike.
// An index past the end gives a zero width.
Rect PresetBrowser::footer_button(std::size_t i) const {
  std::vector<float> widths;
  widths.reserve(footer_labels_.size());
  float total = 0.0f;
  for (const auto& label : footer_labels_) {
    // Measured at scale 1 whatever the device scale, so that drawing and hit tests get the same
    // rectangle.
    widths.push_back(lettering_.width(label, 1.0f) + 16.0f);
    total += widths.back() + 4.0f;
  }
  const float g = std::fmin((rect_.w - 6.0f) / total, 1.0f);
  float tail = 0.0f;
  for (std::size_t k = i; k < widths.size(); ++k) tail += widths[k] + 4.0f;
  const float width = i < widths.size() ? widths[i] : 0.0f;
  return {quillframe_core::round_half_away(rect_.x + rect_.w - 1.0f - g * tail),
          rect_.y + rect_.h - 25.0f, std::floor(g * width), 20.0f};
}

// Row 0 starts 3 units below the top of the list. A row scrolled out of view still gets a
// rectangle, which then lies outside the list.
Rect PresetBrowser::place_row_rect(std::size_t j) const {
  return {rect_.x + 5.0f, rect_.y + 30.0f + 18.0f * static_cast<float>(j) - places_->scroll,
          left_width() - 2.0f, 18.0f};
}

Rect PresetBrowser::preset_row_rect(std::size_t i) const {
  const Rect list = presets_rect();
  return {list.x + 1.0f, rect_.y + 30.0f + 18.0f * static_cast<float>(i) - presets_->scroll,
          list.w - 2.0f, 18.0f};
}

// Lists.

void PresetBrowser::rebuild_places() {
  // place_rows_ and the labels keep the same order, so a row index from the list is also an index
  // into place_rows_.
  place_rows_ = shared_.read()->place_rows();
  std::vector<std::string> labels;
  labels.reserve(place_rows_.size());
  for (const auto& row : place_rows_) labels.push_back(place_label(row));
  // The callback only notes the row. Acting on it here would replace the list while its own input
  // call is still running, so forward takes the pick afterwards.
  auto places = std::make_unique<list::List>(
      places_rect(), std::move(labels), [pick = place_pick_](std::size_t row, editor::EditorState&) {
        *pick.change() = row;
        return Reply(Reply::Redraw{});
      });
  places->dimmed.resize(place_rows_.size());
  for (std::size_t j = 0; j < place_rows_.size(); ++j) {
    places->dimmed[j] = std::holds_alternative<PlaceRow::Heading>(place_rows_[j].value);
  }
  for (std::size_t j = 0; j < place_rows_.size(); ++j) {
    const auto* place = std::get_if<Place>(&place_rows_[j].value);
    if (place && *place == shown_place_) {
      places->select_centred(j);
      break;
    }
  }
  // The old list must still exist here, so this comes before the move that destroys it.
  if (places_) places->take_over(*places_);
  places_ = std::move(places);
  relight();
}

// With a blank query the rows are the presets of shown_place_; otherwise they are the presets of
// every place whose lowered text contains the trimmed, lowered query. Only indices into the
// listing are kept, so no preset is copied.
void PresetBrowser::rebuild_presets(const editor::EditorState& state) {
  auto listing = shared_.read()->shown();
  const std::string needle = presets::unicode::lower(presets::unicode::trim(query_));
  std::vector<std::size_t> rows;
  const std::size_t n = listing->entries.size();
  if (needle.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (listing->entries[i].entry.place == shown_place_) rows.push_back(i);
    }
  } else {
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (listing->entries[i].lowered.find(needle) != std::string::npos) rows.push_back(i);
    }
  }
  entries_ = std::make_shared<const EntryRows>(std::move(listing), std::move(rows));
  // The list draws from the rows, which the browser holds while the list lives (it lets go
  // of them only to make both again); a search's labels were made with the listing.
  const auto text = [rows = std::weak_ptr<const EntryRows>(entries_),
                     labelled = !query_.empty()](std::size_t row) -> std::string_view {
    // The pointer is weak so that read_on and new_folder can let go of the rows while the old list
    // still exists; until the rebuild, that list gets empty text for its rows.
    const auto entries = rows.lock();
    if (!entries) return {};
    // The returned view outlives this local lock and stays valid because entries_ still holds the
    // rows.
    return labelled ? entries->label(row) : (*entries)[row].name;
  };
  auto presets = std::make_unique<list::List>(
      presets_rect(), entries_->size(), text, [pick = preset_pick_](std::size_t row, editor::EditorState&) {
        *pick.change() = row;
        return Reply(Reply::Redraw{});
      });
  if (const auto i = current_entry(state)) presets->select_centred(*i);
  if (presets_) presets->take_over(*presets_);
  presets_ = std::move(presets);
  relight();
}

// Gives an index into the filtered rows, so a current preset that the place or the search leaves
// out gives nothing. When the state knows no place, the first row with the name is taken, even if
// other folders hold the same name.
std::optional<std::size_t> PresetBrowser::current_entry(const editor::EditorState& state) const {
  const auto& name = state.current.name;
  if (!name) return std::nullopt;
  const auto& place = state.current.place;
  const EntryRows& entries = *entries_;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == *name && (!place || entries[i].place == *place)) return i;
  }
  return std::nullopt;
}

// An empty text clears the message, and status_text then falls back to the reading progress or the
// store's problem.
void PresetBrowser::say(const SharedHandle& shared, std::optional<std::string> text) {
  shared.change()->status = std::move(text);
}

// Finds the preset's text, parses it and hands it to the state. A text that has gone or can't be
// parsed leaves the state as it was and puts a message in the status line.
Reply PresetBrowser::load(std::size_t index, editor::EditorState& state) {
  if (index >= entries_->size()) return Reply::Nothing{};
  // Held: loading may rebuild the lists.
  const auto entries = entries_;
  const Entry& entry = (*entries)[index];
  std::optional<std::string> text;
  // Factory texts are looked up in memory by category and name; those of the user's presets are
  // read from the store at the moment of loading.
  if (const auto* f = std::get_if<FactoryPlace>(&entry.place)) {
    for (const auto& preset : shared_.read()->factory) {
      if (preset.category == f->category && preset.name == entry.name) {
        text.emplace(preset.text);
        break;
      }
    }
  } else {
    text = shared_.read()->store->read(presets::PresetPath(folder_of(entry.place), entry.name));
  }
  if (!text) {
    say(shared_, "\u201c" + entry.name + "\u201d has gone");
    return Reply::Redraw{};
  }
  const bool factory = std::holds_alternative<FactoryPlace>(entry.place);
  auto preset = factory ? quillframe_model::preset::Preset::parse(*text) : presets::parse_stored_preset(*text);
  if (!preset) {
    say(shared_, "\u201c" + entry.name + "\u201d: " + preset.error());
    return Reply::Redraw{};
  }
  // The listed name replaces the one in the text, so that current_entry finds the loaded preset by
  // its row name.
  preset->name = entry.name;
  const Place place = entry.place;
  state.load_preset(*preset);
  // Tells apart presets of the same name in different places when current_entry looks for the row.
  state.current.place = place;
  say(shared_, std::nullopt);
  return Reply::Redraw{};
}

// Compares the state with what was last seen and takes the shared dirty flag. If neither calls for
// it, nothing is rebuilt; otherwise the store is looked at for one time slice and both lists are
// made again.
panel::Changed PresetBrowser::update(const editor::EditorState& state, float) {
  Seen now = seen(state);
  const bool changed = now != seen_;
  if (changed) {
    // Tested apart from the other fields, so that a change of name or place alone doesn't wipe a
    // message the browser put there itself.
    if (now.status != seen_.status) say(shared_, state.current.status);
    seen_ = std::move(now);
  }
  std::optional<Place> pending;
  {
    auto shared = shared_.change();
    // The flag is cleared as it is read, so one request causes one rebuild. The early return
    // leaves pending_place untouched for a later update.
    const bool dirty = std::exchange(shared->dirty, false);
    if (!changed && !dirty) return panel::Changed::Unchanged{};
    pending = std::exchange(shared->pending_place, std::nullopt);
    shared->look(std::chrono::steady_clock::now() + LIST_STEP);
  }
  if (pending) {
    shown_place_ = std::move(*pending);
    seeking_ = false;
  }
  // While reading goes on, a place that isn't listed may just not have been reached, so the
  // fallback to the root waits for the end.
  if (!shared_.read()->reading()) leave_unlisted_place();
  rebuild_places();
  rebuild_presets(state);
  lists_behind_ = false;
  return panel::Changed::Whole{};
}

Reply PresetBrowser::poll(editor::EditorState& state) {
  return read_on(state, std::chrono::steady_clock::now() + LIST_STEP);
}

// Reads the store until the given time, follows the current preset to its place once it turns up,
// and rebuilds the lists when they are behind. The scroll positions are noted first, because
// rebuilding makes new list objects.
Reply PresetBrowser::read_on(const editor::EditorState& state, std::chrono::steady_clock::time_point until) {
  const bool reading = shared_.read()->reading();
  bool recentre = false;
  const float places_scroll = places_->scroll;
  const float presets_scroll = presets_->scroll;
  const bool place_selected = places_->selected.has_value();
  const bool preset_selected = presets_->selected.has_value();
  // Must come before the rows are let go below, as view_top looks up the top entry in them.
  const auto top = view_top();
  if (reading) {
    // Until a whole listing is read, every step changes what shows and the lists are made
    // again after it: letting go of the rows first lets the step add to the listing rather
    // than copy it. A held preset keeps its rows.
    if (!press_ && !drag_ && !shared_.read()->whole()) entries_ = std::make_shared<const EntryRows>();
    if (shared_.change()->read_on(until)) lists_behind_ = true;
    const bool done = !shared_.read()->reading();
    if (seeking_ && state.current.name) {
      if (auto found = place_of_name(*state.current.name)) {
        shown_place_ = std::move(*found);
        seeking_ = false;
        recentre = lists_behind_ = true;
      }
    }
    if (done) {
      seeking_ = false;
      if (leave_unlisted_place()) recentre = lists_behind_ = true;
    }
  }
  // press_ and drag_ hold an index into the present rows, which a rebuild could make point at
  // another preset. The flag stays set, so a later step catches up.
  if (lists_behind_ && !press_ && !drag_) {
    rebuild_places();
    rebuild_presets(state);
    lists_behind_ = false;
    // Rows only come in while reading: the view the user scrolled to stays, unless the
    // current preset has just come into it; a held thumb keeps the view it took over. A
    // folder's presets come in no order, so the presets view stays on the preset at its
    // top, or at the top of the list.
    if (!recentre && !places_->drag && (place_selected || !places_->selected)) {
      places_->scroll = std::fmin(places_scroll, places_->max_scroll());
    }
    if (!recentre && !presets_->drag && (preset_selected || !presets_->selected)) {
      const auto kept = top ? scroll_to(*top) : std::nullopt;
      presets_->scroll = std::fmin(kept.value_or(presets_scroll), presets_->max_scroll());
    }
    relight();
    return Reply::Redraw{};
  }
  // The lists stand as they were, and only the count in the status line needs painting again. The
  // flag was read before the step, so the last step is painted too.
  if (reading) return Reply::Damage{{status_rect()}};
  return Reply::Nothing{};
}

// Remembers the entry at the top and how far the view is past its start. With rows of 18 units, a
// scroll of 45 gives row 2 and 9 units past it. At the very top there is nothing to remember, so
// new rows may come in there.
std::optional<PresetBrowser::ViewTop> PresetBrowser::view_top() const {
  const float scroll = presets_->scroll;
  if (!(scroll > 0.0f)) return std::nullopt;
  const auto row = quillframe_core::round_to<std::size_t>(std::floor(scroll / list::ROW_HEIGHT));
  if (row >= entries_->size()) return std::nullopt;
  return ViewTop{(*entries_)[row], scroll - list::ROW_HEIGHT * static_cast<float>(row)};
}

// The reverse of view_top: if the entry is now row 5, 9 units past it gives 5 * 18 + 9 = 99.
std::optional<float> PresetBrowser::scroll_to(const ViewTop& top) const {
  const EntryRows& entries = *entries_;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == top.entry) return list::ROW_HEIGHT * static_cast<float>(i) + top.past;
  }
  return std::nullopt;
}

// A message set by say hides the reading progress, and the progress hides the store's own problem.
std::optional<std::string> PresetBrowser::status_text() const {
  const auto shared = shared_.read();
  if (shared->status) return shared->status;
  if (shared->reading()) {
    const std::size_t count = shared->read_count();
    if (count == 0) return "Reading presets\u2026";
    return "Reading presets\u2026 " + text::grouped(count) + " so far";
  }
  return shared->store->problem();
}

// Fills the space from the left edge to 4 units before the first footer button, so it narrows as
// the buttons take more room.
Rect PresetBrowser::status_rect() const {
  const float b0 = footer_labels_.empty() ? rect_.x + rect_.w : footer_button(0).x;
  return {rect_.x + 1.0f, rect_.y + rect_.h - 29.0f, b0 - 4.0f - (rect_.x + 1.0f), 28.0f};
}

// Falls back to the user root when shown_place_ has no row, and returns whether it did so.
bool PresetBrowser::leave_unlisted_place() {
  const auto rows = shared_.read()->place_rows();
  const bool listed = std::any_of(rows.begin(), rows.end(), [&](const PlaceRow& row) {
    const auto* place = std::get_if<Place>(&row.value);
    return place && *place == shown_place_;
  });
  if (!listed) shown_place_ = UserRoot{};
  return !listed;
}

// Looks through the whole listing, not just the rows shown; of several presets with the name, the
// first one listed wins.
std::optional<Place> PresetBrowser::place_of_name(const std::string& name) const {
  const auto shared = shared_.read();
  for (const auto& listed : shared->listing().entries) {
    if (listed.entry.name == name) return listed.entry.place;
  }
  return std::nullopt;
}

// Looks at the store for one time slice at most and rebuilds both lists whether or not anything
// changed, since callers have often moved shown_place_.
void PresetBrowser::relist(const editor::EditorState& state) {
  shared_.change()->look(std::chrono::steady_clock::now() + LIST_STEP);
  rebuild_places();
  rebuild_presets(state);
  lists_behind_ = false;
}

// The field's callback does nothing, because apply_search compares the field's text with query_
// after each key press.
std::unique_ptr<textfield::TextField> PresetBrowser::new_search() const {
  return std::make_unique<textfield::TextField>(
      search_rect(), std::string(),
      [](std::string, editor::EditorState&) { return Reply(Reply::Nothing{}); });
}

// Field and query_ are emptied together; otherwise the next apply_search would see a difference
// and bring the old text back or search again.
void PresetBrowser::empty_search() {
  search_ = new_search();
  query_.clear();
}

// Returns false when the text is the same, as after a key that only moves the caret, so the caller
// can keep the field's smaller reply.
bool PresetBrowser::apply_search(const editor::EditorState& state) {
  if (search_->text() == query_) return false;
  query_ = search_->text();
  // A keystroke reads nothing again unless the store changed since it was read.
  if (shared_.change()->look(std::chrono::steady_clock::now() + LIST_STEP)) {
    rebuild_places();
    lists_behind_ = false;
  }
  rebuild_presets(state);
  return true;
}

}  // namespace quillframe::browser
