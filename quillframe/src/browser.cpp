#include "quillframe/browser.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quillframe-core/num.h"
#include "quillframe/editor_state.h"
#include "quillframe/text_file.h"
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

std::vector<Entry> Shared::all() const { return listing().entries; }

const Shared::Listing& Shared::listing() const {
  const auto generation = store->generation();
  if (listing_ && generation && generation == listed_generation_) return *listing_;
  Listing made;
  made.tree = store->tree();
  for (const auto& preset : factory) {
    made.entries.push_back({std::string(preset.name), FactoryPlace{preset.category}});
  }
  for (const auto& folder : made.tree) {
    for (const auto& name : folder.presets) made.entries.push_back({name, user_place(folder.name)});
  }
  made.lowered.reserve(made.entries.size());
  for (const auto& entry : made.entries) made.lowered.push_back(presets::unicode::lower(entry.name));
  listed_generation_ = generation;
  return listing_.emplace(std::move(made));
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
                             const editor::EditorState& state)
    : shared_(quillframe_core::shared::make<Shared>("the preset browser")),
      place_pick_(quillframe_core::shared::make<std::optional<std::size_t>>("a place pick")),
      preset_pick_(quillframe_core::shared::make<std::optional<std::size_t>>("a preset pick")),
      lettering_(tooltip::Lettering::shared()),
      rect_(rect) {
  {
    auto shared = shared_.change();
    shared->store = std::move(store);
    shared->factory.assign(factory.begin(), factory.end());
  }
  if (state.current.place) {
    shown_place_ = *state.current.place;
  } else {
    std::optional<Place> found;
    if (state.current.name) {
      for (auto& entry : shared_.read()->all()) {
        if (entry.name == *state.current.name) {
          found = std::move(entry.place);
          break;
        }
      }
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

std::string PresetBrowser::entry_label(const Entry& entry) const {
  if (query_.empty()) return entry.name;
  return entry.name + std::string(DOT) + place_text(entry.place);
}

void PresetBrowser::rebuild_places() {
  place_rows_ = shared_.read()->place_rows();
  std::vector<std::string> labels;
  labels.reserve(place_rows_.size());
  for (const auto& row : place_rows_) labels.push_back(place_label(row));
  places_ = std::make_unique<list::List>(
      places_rect(), std::move(labels), [pick = place_pick_](std::size_t row, editor::EditorState&) {
        *pick.change() = row;
        return Reply(Reply::Redraw{});
      });
  places_->dimmed.resize(place_rows_.size());
  for (std::size_t j = 0; j < place_rows_.size(); ++j) {
    places_->dimmed[j] = std::holds_alternative<PlaceRow::Heading>(place_rows_[j].value);
  }
  for (std::size_t j = 0; j < place_rows_.size(); ++j) {
    const auto* place = std::get_if<Place>(&place_rows_[j].value);
    if (place && *place == shown_place_) {
      places_->select_centred(j);
      break;
    }
  }
}

void PresetBrowser::rebuild_presets(const editor::EditorState& state) {
  const auto shared = shared_.read();
  const Shared::Listing& listing = shared->listing();
  const std::string needle = presets::unicode::lower(presets::unicode::trim(query_));
  entries_.clear();
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const bool keep = needle.empty() ? listing.entries[i].place == shown_place_
                                     : listing.lowered[i].find(needle) != std::string::npos;
    if (keep) entries_.push_back(listing.entries[i]);
  }
  std::vector<std::string> labels;
  labels.reserve(entries_.size());
  for (const auto& entry : entries_) labels.push_back(entry_label(entry));
  presets_ = std::make_unique<list::List>(
      presets_rect(), std::move(labels), [pick = preset_pick_](std::size_t row, editor::EditorState&) {
        *pick.change() = row;
        return Reply(Reply::Redraw{});
      });
  if (const auto i = current_entry(state)) presets_->select_centred(*i);
}

std::optional<std::size_t> PresetBrowser::current_entry(const editor::EditorState& state) const {
  const auto& name = state.current.name;
  if (!name) return std::nullopt;
  const auto& place = state.current.place;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name == *name && (!place || entries_[i].place == *place)) return i;
  }
  return std::nullopt;
}

void PresetBrowser::say(const SharedHandle& shared, std::optional<std::string> text) {
  shared.change()->status = std::move(text);
}

Reply PresetBrowser::load(std::size_t index, editor::EditorState& state) {
  if (index >= entries_.size()) return Reply::Nothing{};
  const Entry& entry = entries_[index];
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
  }
  if (pending) shown_place_ = std::move(*pending);
  const auto rows = shared_.read()->place_rows();
  const bool listed = std::any_of(rows.begin(), rows.end(), [&](const PlaceRow& row) {
    const auto* place = std::get_if<Place>(&row.value);
    return place && *place == shown_place_;
  });
  if (!listed) shown_place_ = UserRoot{};
  rebuild_places();
  rebuild_presets(state);
  return panel::Changed::Whole{};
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
  rebuild_presets(state);
  return true;
}

}  // namespace quillframe::browser
