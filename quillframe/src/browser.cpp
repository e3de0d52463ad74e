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

namespace {

constexpr std::string_view DOT = "  \u00b7  ";

std::string place_text(const Place& place) {
  if (const auto* f = std::get_if<FactoryPlace>(&place)) return "Factory \u00b7 " + std::string(f->category);
  if (const auto* u = std::get_if<UserFolder>(&place)) return "User \u00b7 " + u->name;
  return "User \u00b7 " + std::string(presets::ROOT_NAME);
}

Place user_place(const std::optional<std::string>& folder) {
  if (folder) return UserFolder{*folder};
  return UserRoot{};
}

std::string search_label(const std::string& name, const Place& place) {
  return name + std::string(DOT) + place_text(place);
}

}  // namespace

std::vector<std::string_view> factory_categories(std::span<const FactoryPreset> factory) {
  std::vector<std::string_view> out;
  for (const auto& preset : factory) {
    if (std::find(out.begin(), out.end(), preset.category) == out.end()) {
      out.push_back(preset.category);
    }
  }
  return out;
}

std::vector<PlaceRow> Shared::place_rows() const {
  std::vector<PlaceRow> rows;
  const auto categories = factory_categories(factory);
  if (!categories.empty()) {
    rows.push_back({PlaceRow::Heading{"FACTORY"}});
    for (const auto c : categories) rows.push_back({Place(FactoryPlace{c})});
  }
  rows.push_back({PlaceRow::Heading{"USER"}});
  for (const auto& folder : listing().tree) rows.push_back({user_place(folder.name)});
  rows.push_back({PlaceRow::NewFolder{}});
  return rows;
}

void Shared::Listing::add(Entry entry) {
  lowered.push_back(presets::unicode::lower(entry.name));
  labels.push_back(search_label(entry.name, entry.place));
  entries.push_back(std::move(entry));
}

EntryRows::EntryRows() : listing_(std::make_shared<const Shared::Listing>()) {}

const Shared::Listing& Shared::listing() const {
  if (whole_) return *whole_;
  if (reading_) return *reading_->listing;
  static const Listing NONE;
  return NONE;
}

std::shared_ptr<const Shared::Listing> Shared::shown() const {
  if (whole_) return whole_;
  if (reading_) return reading_->listing;
  static const auto NONE = std::make_shared<const Listing>();
  return NONE;
}

Shared::Listing& Shared::own(std::shared_ptr<Listing>& listing) {
  if (listing.use_count() > 1) listing = std::make_shared<Listing>(*listing);
  return *listing;
}

std::size_t Shared::read_count() const { return reading_ ? reading_->count : 0; }

bool Shared::look(std::chrono::steady_clock::time_point until) {
  const auto generation = store->generation();
  if (generation && generation == (reading_ ? reading_->generation : listed_generation_)) return false;
  return read_afresh(generation, until);
}

bool Shared::read_on(std::chrono::steady_clock::time_point until) {
  if (!reading_) return false;
  const auto generation = store->generation();
  if (generation != reading_->generation) return read_afresh(generation, until);
  return read_until(until) || !whole_;
}

bool Shared::read_afresh(std::optional<std::uint64_t> generation, std::chrono::steady_clock::time_point until) {
  start(generation);
  // A store that cannot tell when it changed is read whole each time.
  if (!generation) return read_until(std::chrono::steady_clock::time_point::max());
  return read_until(until) || !whole_;
}

void Shared::start(std::optional<std::uint64_t> generation) {
  Reading r;
  r.lister = store->lister();
  r.generation = generation;
  r.listing = std::make_shared<Listing>();
  Listing& l = *r.listing;
  for (const auto& preset : factory) {
    l.add({std::string(preset.name), FactoryPlace{preset.category}});
  }
  r.folder_start = r.ordered = l.entries.size();
  reading_.emplace(std::move(r));
}

bool Shared::read_until(std::chrono::steady_clock::time_point until) {
  using Met = presets::PresetLister::Met;
  Reading& r = *reading_;
  Listing& l = own(r.listing);
  for (;;) {
    const Met met = r.lister->next();
    if (met == Met::end) break;
    if (met == Met::folder) {
      close_folder();
      l.tree.push_back({r.lister->folder(), {}});
    } else if (met == Met::preset && !l.tree.empty()) {
      l.add({r.lister->name(), user_place(l.tree.back().name)});
      ++r.count;
    }
    if (std::chrono::steady_clock::now() >= until) {
      order_folder();
      return false;
    }
  }
  close_folder();
  if (l.tree.empty() || l.tree.front().name) l.tree.insert(l.tree.begin(), presets::Folder{});
  listed_generation_ = r.generation;
  whole_ = std::move(r.listing);
  reading_.reset();
  return true;
}

// A folder's presets come in no particular order: each step puts the ones it read in
// name order among those before, so what shows is always in order.
void Shared::order_folder() {
  Reading& r = *reading_;
  Listing& l = *r.listing;
  const std::size_t from = r.folder_start;
  const std::size_t n = l.entries.size() - from;
  if (r.ordered == l.entries.size()) return;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  const auto before = [&](std::size_t a, std::size_t b) {
    const std::string& la = l.lowered[from + a];
    const std::string& lb = l.lowered[from + b];
    if (la != lb) return la < lb;
    return l.entries[from + a].name < l.entries[from + b].name;
  };
  const auto mid = order.begin() + static_cast<std::ptrdiff_t>(r.ordered - from);
  std::sort(mid, order.end(), before);
  std::inplace_merge(order.begin(), mid, order.end(), before);
  std::vector<Entry> entries;
  std::vector<std::string> lowered;
  std::vector<std::string> labels;
  entries.reserve(n);
  lowered.reserve(n);
  labels.reserve(n);
  for (const std::size_t i : order) {
    entries.push_back(std::move(l.entries[from + i]));
    lowered.push_back(std::move(l.lowered[from + i]));
    labels.push_back(std::move(l.labels[from + i]));
  }
  std::move(entries.begin(), entries.end(), l.entries.begin() + static_cast<std::ptrdiff_t>(from));
  std::move(lowered.begin(), lowered.end(), l.lowered.begin() + static_cast<std::ptrdiff_t>(from));
  std::move(labels.begin(), labels.end(), l.labels.begin() + static_cast<std::ptrdiff_t>(from));
  r.ordered = l.entries.size();
}

void Shared::close_folder() {
  Reading& r = *reading_;
  Listing& l = *r.listing;
  order_folder();
  if (!l.tree.empty()) {
    auto& names = l.tree.back().presets;
    for (std::size_t i = r.folder_start; i < l.entries.size(); ++i) names.push_back(l.entries[i].name);
  }
  r.folder_start = r.ordered = l.entries.size();
}

std::optional<std::uint64_t> Shared::before() const {
  if (!whole_ || reading_) return std::nullopt;
  const auto generation = store->generation();
  return generation == listed_generation_ ? generation : std::nullopt;
}

// Nothing else changed the store since the listing was read: what it did now is all there
// is to show, so the listing is up to date at the store's new generation.
void Shared::settle(std::optional<std::uint64_t> before) {
  if (before && whole_ && !reading_) listed_generation_ = store->generation();
}

std::optional<std::size_t> Shared::folder_index(const std::optional<std::string>& folder) const {
  for (std::size_t t = 0; t < whole_->tree.size(); ++t) {
    if (whole_->tree[t].name == folder) return t;
  }
  return std::nullopt;
}

std::size_t Shared::entries_start(std::size_t tree_index) const {
  std::size_t at = factory.size();
  for (std::size_t t = 0; t < tree_index; ++t) at += whole_->tree[t].presets.size();
  return at;
}

void Shared::put_entries(std::size_t at, std::size_t old_count, std::size_t t) {
  Listing& l = own(whole_);
  const auto from = static_cast<std::ptrdiff_t>(at);
  const auto to = from + static_cast<std::ptrdiff_t>(old_count);
  l.entries.erase(l.entries.begin() + from, l.entries.begin() + to);
  l.lowered.erase(l.lowered.begin() + from, l.lowered.begin() + to);
  l.labels.erase(l.labels.begin() + from, l.labels.begin() + to);
  const Place place = user_place(l.tree[t].name);
  Listing made;
  for (const auto& name : l.tree[t].presets) made.add({name, place});
  l.entries.insert(l.entries.begin() + from, std::make_move_iterator(made.entries.begin()),
                   std::make_move_iterator(made.entries.end()));
  l.lowered.insert(l.lowered.begin() + from, std::make_move_iterator(made.lowered.begin()),
                   std::make_move_iterator(made.lowered.end()));
  l.labels.insert(l.labels.begin() + from, std::make_move_iterator(made.labels.begin()),
                  std::make_move_iterator(made.labels.end()));
}

void Shared::inserted_folder(presets::Folder folder) {
  auto& tree = own(whole_).tree;
  std::vector<std::string> names;
  for (std::size_t t = 1; t < tree.size(); ++t) names.push_back(*tree[t].name);
  names.push_back(*folder.name);
  presets::sort_names(names);
  const auto t = 1 + static_cast<std::size_t>(std::find(names.begin(), names.end(), *folder.name) - names.begin());
  tree.insert(tree.begin() + static_cast<std::ptrdiff_t>(t), std::move(folder));
  put_entries(entries_start(t), 0, t);
}

void Shared::preset_added(const presets::PresetPath& path, std::optional<std::uint64_t> before) {
  if (!whole_) return;
  if (path.folder && !folder_index(path.folder)) inserted_folder({path.folder, {}});
  if (const auto t = folder_index(path.folder)) {
    const auto& listed = whole_->tree[*t].presets;
    const std::size_t old_count = listed.size();
    if (std::find(listed.begin(), listed.end(), path.name) == listed.end()) {
      auto& names = own(whole_).tree[*t].presets;
      names.push_back(path.name);
      presets::sort_names(names);
      put_entries(entries_start(*t), old_count, *t);
    }
  }
  settle(before);
}

void Shared::preset_removed(const presets::PresetPath& path, std::optional<std::uint64_t> before) {
  if (!whole_) return;
  if (const auto t = folder_index(path.folder)) {
    const auto& listed = whole_->tree[*t].presets;
    const std::size_t old_count = listed.size();
    if (const auto found = std::find(listed.begin(), listed.end(), path.name); found != listed.end()) {
      const auto k = found - listed.begin();
      auto& names = own(whole_).tree[*t].presets;
      names.erase(names.begin() + k);
      put_entries(entries_start(*t), old_count, *t);
    }
  }
  settle(before);
}

void Shared::preset_moved(const presets::PresetPath& from, const presets::PresetPath& to,
                          std::optional<std::uint64_t> before) {
  preset_removed(from, std::nullopt);
  preset_added(to, before);
}

void Shared::folder_added(const std::string& name, std::optional<std::uint64_t> before) {
  if (!whole_) return;
  if (!folder_index(name)) inserted_folder({name, {}});
  settle(before);
}

void Shared::folder_renamed(const std::string& old_name, const std::string& name,
                            std::optional<std::uint64_t> before) {
  if (!whole_) return;
  if (const auto t = folder_index(old_name); t && old_name != name && !folder_index(name)) {
    const std::size_t at = entries_start(*t);
    presets::Folder folder = std::move(own(whole_).tree[*t]);
    whole_->tree[*t].presets.clear();
    put_entries(at, folder.presets.size(), *t);
    whole_->tree.erase(whole_->tree.begin() + static_cast<std::ptrdiff_t>(*t));
    folder.name = name;
    inserted_folder(std::move(folder));
  }
  settle(before);
}

void Shared::folder_removed(const std::string& name, std::optional<std::uint64_t> before) {
  if (!whole_) return;
  if (const auto t = folder_index(name)) {
    const std::size_t at = entries_start(*t);
    const std::size_t count = whole_->tree[*t].presets.size();
    own(whole_).tree[*t].presets.clear();
    put_entries(at, count, *t);
    whole_->tree.erase(whole_->tree.begin() + static_cast<std::ptrdiff_t>(*t));
  }
  settle(before);
}

Seen seen(const editor::EditorState& state) {
  return {state.current.name, state.current.place, state.current.status};
}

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

Rect menu_rect(float px, float py, float height, float area_w, float area_h) {
  const float left = std::isnan(px) ? area_w - 152.0f : std::fmax(std::fmin(px, area_w - 152.0f), 2.0f);
  const float top = area_h - 2.0f < py + height ? std::fmax(py - height, 2.0f) : py;
  return {left, top, 150.0f, height};
}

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
  entries_ = std::make_shared<const EntryRows>();
  {
    auto shared = shared_.change();
    shared->store = std::move(store);
    shared->factory.assign(factory.begin(), factory.end());
    shared->look(until);
  }
  if (state.current.place) {
    shown_place_ = *state.current.place;
  } else {
    std::optional<Place> found;
    if (state.current.name) {
      found = place_of_name(*state.current.name);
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
  if (preset_io_) {
    footer_labels_ = {"Export", "Import"};
    if (preset_io_->can_share()) footer_labels_.emplace_back("Share");
  }
  for (const char* label : {"Random", "Init", "Save", "Save As\u2026"}) {
    footer_labels_.emplace_back(label);
  }
  rebuild_places();
  rebuild_presets(state);
}

float PresetBrowser::left_width() const {
  return std::fmin(std::fmax(0.36f * rect_.w, 100.0f), 170.0f);
}

Rect PresetBrowser::places_rect() const {
  return {rect_.x + 4.0f, rect_.y + 27.0f, left_width(), rect_.h - 56.0f};
}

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

Rect PresetBrowser::footer_button(std::size_t i) const {
  std::vector<float> widths;
  widths.reserve(footer_labels_.size());
  float total = 0.0f;
  for (const auto& label : footer_labels_) {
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
  place_rows_ = shared_.read()->place_rows();
  std::vector<std::string> labels;
  labels.reserve(place_rows_.size());
  for (const auto& row : place_rows_) labels.push_back(place_label(row));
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
  if (places_) places->take_over(*places_);
  places_ = std::move(places);
}

void PresetBrowser::rebuild_presets(const editor::EditorState& state) {
  auto listing = shared_.read()->shown();
  const std::string needle = presets::unicode::lower(presets::unicode::trim(query_));
  std::vector<std::size_t> rows;
  const std::size_t n = listing->entries.size();
  if (needle.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (listing->entries[i].place == shown_place_) rows.push_back(i);
    }
  } else {
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (listing->lowered[i].find(needle) != std::string::npos) rows.push_back(i);
    }
  }
  entries_ = std::make_shared<const EntryRows>(std::move(listing), std::move(rows));
  // The list draws from the rows, which the browser holds while the list lives (it lets go
  // of them only to make both again); a search's labels were made with the listing.
  const auto text = [rows = std::weak_ptr<const EntryRows>(entries_),
                     labelled = !query_.empty()](std::size_t row) -> std::string_view {
    const auto entries = rows.lock();
    if (!entries) return {};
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
}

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

void PresetBrowser::say(const SharedHandle& shared, std::optional<std::string> text) {
  shared.change()->status = std::move(text);
}

Reply PresetBrowser::load(std::size_t index, editor::EditorState& state) {
  if (index >= entries_->size()) return Reply::Nothing{};
  // Held: loading may rebuild the lists.
  const auto entries = entries_;
  const Entry& entry = (*entries)[index];
  std::optional<std::string> text;
  if (const auto* f = std::get_if<FactoryPlace>(&entry.place)) {
    for (const auto& preset : shared_.read()->factory) {
      if (preset.category == f->category && preset.name == entry.name) {
        text.emplace(preset.text);
        break;
      }
    }
  } else {
    std::optional<std::string> folder;
    if (const auto* u = std::get_if<UserFolder>(&entry.place)) folder = u->name;
    text = shared_.read()->store->read(presets::PresetPath(std::move(folder), entry.name));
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
  preset->name = entry.name;
  const Place place = entry.place;
  state.load_preset(*preset);
  state.current.place = place;
  say(shared_, std::nullopt);
  return Reply::Redraw{};
}

panel::Changed PresetBrowser::update(const editor::EditorState& state, float) {
  Seen now = seen(state);
  const bool changed = now != seen_;
  if (changed) {
    if (now.status != seen_.status) say(shared_, state.current.status);
    seen_ = std::move(now);
  }
  std::optional<Place> pending;
  {
    auto shared = shared_.change();
    const bool dirty = std::exchange(shared->dirty, false);
    if (!changed && !dirty) return panel::Changed::Unchanged{};
    pending = std::exchange(shared->pending_place, std::nullopt);
    shared->look(std::chrono::steady_clock::now() + LIST_STEP);
  }
  if (pending) {
    shown_place_ = std::move(*pending);
    seeking_ = false;
  }
  if (!shared_.read()->reading()) leave_unlisted_place();
  rebuild_places();
  rebuild_presets(state);
  lists_behind_ = false;
  return panel::Changed::Whole{};
}

Reply PresetBrowser::poll(editor::EditorState& state) {
  return read_on(state, std::chrono::steady_clock::now() + LIST_STEP);
}

Reply PresetBrowser::read_on(const editor::EditorState& state, std::chrono::steady_clock::time_point until) {
  const bool reading = shared_.read()->reading();
  bool recentre = false;
  const float places_scroll = places_->scroll;
  const float presets_scroll = presets_->scroll;
  const bool place_selected = places_->selected.has_value();
  const bool preset_selected = presets_->selected.has_value();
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
  if (lists_behind_ && !press_ && !drag_) {
    rebuild_places();
    rebuild_presets(state);
    lists_behind_ = false;
    // Rows only come in while reading: the view the user scrolled to stays, unless the
    // current preset has just come into it; a held thumb keeps the view it took over.
    if (!recentre && !places_->drag && (place_selected || !places_->selected)) {
      places_->scroll = std::fmin(places_scroll, places_->max_scroll());
    }
    if (!recentre && !presets_->drag && (preset_selected || !presets_->selected)) {
      presets_->scroll = std::fmin(presets_scroll, presets_->max_scroll());
    }
    return Reply::Redraw{};
  }
  if (reading) return Reply::Damage{{status_rect()}};
  return Reply::Nothing{};
}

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

Rect PresetBrowser::status_rect() const {
  const float b0 = footer_labels_.empty() ? rect_.x + rect_.w : footer_button(0).x;
  return {rect_.x + 1.0f, rect_.y + rect_.h - 29.0f, b0 - 4.0f - (rect_.x + 1.0f), 28.0f};
}

bool PresetBrowser::leave_unlisted_place() {
  const auto rows = shared_.read()->place_rows();
  const bool listed = std::any_of(rows.begin(), rows.end(), [&](const PlaceRow& row) {
    const auto* place = std::get_if<Place>(&row.value);
    return place && *place == shown_place_;
  });
  if (!listed) shown_place_ = UserRoot{};
  return !listed;
}

std::optional<Place> PresetBrowser::place_of_name(const std::string& name) const {
  const auto shared = shared_.read();
  for (const auto& entry : shared->listing().entries) {
    if (entry.name == name) return entry.place;
  }
  return std::nullopt;
}

void PresetBrowser::relist(const editor::EditorState& state) {
  shared_.change()->look(std::chrono::steady_clock::now() + LIST_STEP);
  rebuild_places();
  rebuild_presets(state);
  lists_behind_ = false;
}

std::unique_ptr<textfield::TextField> PresetBrowser::new_search() const {
  return std::make_unique<textfield::TextField>(
      search_rect(), std::string(),
      [](std::string, editor::EditorState&) { return Reply(Reply::Nothing{}); });
}

void PresetBrowser::empty_search() {
  search_ = new_search();
  query_.clear();
}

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
