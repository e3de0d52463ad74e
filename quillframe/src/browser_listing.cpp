// The browser's listing of the store: read in steps, each folder's presets put in name
// order as they come, and kept in step with the changes the browser makes itself.
#include "quillframe/browser.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "unicode.h"

namespace quillframe::browser {

namespace {

constexpr std::string_view DOT = "  \u00b7  ";

std::string place_text(const Place& place) {
  if (const auto* f = std::get_if<FactoryPlace>(&place)) return "Factory \u00b7 " + std::string(f->category);
  if (const auto* u = std::get_if<UserFolder>(&place)) return "User \u00b7 " + u->name;
  return "User \u00b7 " + std::string(presets::ROOT_NAME);
}

// The lowered name and the label are built before entry is moved away, since both read entry.name.
// A preset "Warm" in the user folder "Pads" gets the lowered name "warm" and a label ending in
// "User · Pads".
Shared::Listed listed(Entry entry) {
  std::string lowered = presets::unicode::lower(entry.name);
  std::string label = entry.name + std::string(DOT) + place_text(entry.place);
  return {std::move(entry), std::move(lowered), std::move(label)};
}

}  // namespace

// Categories come out once, in order of first appearance: Bass, Pads, Bass gives Bass, Pads. The
// views borrow the text, so they must not outlive it.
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
  if (folders_known()) rows.push_back({PlaceRow::NewFolder{}});
  return rows;
}

void Shared::Listing::add(Entry entry) { entries.push_back(listed(std::move(entry))); }

EntryRows::EntryRows() : listing_(std::make_shared<const Shared::Listing>()) {}

// The last whole listing wins over one still being read, so a new reading replaces it only once
// complete. The partial listing shows only when there is no whole one.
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

// Copy on write. If someone else also holds the listing, through shown() for example, it is
// replaced by a private copy and the holder keeps the old one unchanged. References taken before
// the call may then point into the old listing, so callers go on with the returned one.
Shared::Listing& Shared::own(std::shared_ptr<Listing>& listing) {
  if (listing.use_count() > 1) listing = std::make_shared<Listing>(*listing);
  return *listing;
}

std::size_t Shared::read_count() const { return reading_ ? reading_->count : 0; }

// While a reading is under way its own generation is compared, so a reading that is still current
// is not started over; read_on carries it forward. A store that gives no generation is read again
// on each call.
bool Shared::look(std::chrono::steady_clock::time_point until) {
  const auto generation = store->generation();
  if (generation && generation == (reading_ ? reading_->generation : listed_generation_)) return false;
  return read_afresh(generation, until);
}

bool Shared::read_on(std::chrono::steady_clock::time_point until) {
  if (!reading_) return false;
  const auto generation = store->generation();
  if (generation != reading_->generation) return read_afresh(generation, until);
  // The step runs whatever whole_ holds. An unfinished step counts as something new to show only
  // when there is no whole listing, since the partial one is visible only then.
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
  // Factory presets go in first, in their given order. folder_start and ordered begin after them,
  // so sorting the user presets leaves them where they are.
  for (const auto& preset : factory) {
    l.add({std::string(preset.name), FactoryPlace{preset.category}});
  }
  r.folder_start = r.ordered = l.entries.size();
  reading_.emplace(std::move(r));
}

bool Shared::read_until(std::chrono::steady_clock::time_point until) {
  using Met = presets::PresetLister::Met;
  Reading& r = *reading_;
  // shown() may have handed out this partial listing since the last step, so it is unshared before
  // anything is added.
  Listing& l = own(r.listing);
  for (;;) {
    const Met met = r.lister->next();
    if (met == Met::end) break;
    if (met == Met::folder) {
      l.tree.push_back({r.lister->folder(), {}});
    } else if (met == Met::preset && fill(r.lister->folder())) {
      l.add({r.lister->name(), user_place(l.tree[*r.filling].name)});
      ++r.count;
    }
    // The clock is checked after an item is taken, so a step moves on even when until has already
    // passed.
    if (std::chrono::steady_clock::now() >= until) {
      order_folder();
      return false;
    }
  }
  // The last folder is closed first because filling is an index into tree, which the insertion
  // below would shift.
  close_folder();
  // Puts the unnamed root at index 0 when it was not met there, even for an empty store.
  // inserted_folder relies on this when it starts from 1.
  if (l.tree.empty() || l.tree.front().name) l.tree.insert(l.tree.begin(), presets::Folder{});
  // r lives inside reading_, so its generation and listing are taken out before the reset.
  listed_generation_ = r.generation;
  whole_ = std::move(r.listing);
  reading_.reset();
  return true;
}

// Makes folder the one being filled, or returns false and changes nothing if it is not found. The
// search only goes forward from the current folder, which keeps entries grouped in tree order, as
// entries_start needs.
bool Shared::fill(const std::optional<std::string>& folder) {
  Reading& r = *reading_;
  const auto& tree = r.listing->tree;
  if (r.filling && tree[*r.filling].name == folder) return true;
  // Folders give their presets in the order they were met.
  std::size_t t = r.filling.value_or(0);
  while (t < tree.size() && tree[t].name != folder) ++t;
  if (t == tree.size()) return false;
  // Must come before filling moves on, because the names are written to the folder it still points
  // at.
  close_folder();
  r.filling = t;
  return true;
}

// A folder's presets come in no particular order: each step puts the ones it read in
// name order among those before, so what shows is always in order.
void Shared::order_folder() {
  Reading& r = *reading_;
  auto& entries = r.listing->entries;
  if (r.ordered == entries.size()) return;
  const auto before = [](const Listed& a, const Listed& b) {
    if (a.lowered != b.lowered) return a.lowered < b.lowered;
    return a.entry.name < b.entry.name;
  };
  // With folder_start 10, ordered 14 and 17 entries in all, only 14 to 16 are sorted, then merged
  // with 10 to 13, and ordered becomes 17.
  const auto from = entries.begin() + static_cast<std::ptrdiff_t>(r.folder_start);
  const auto mid = entries.begin() + static_cast<std::ptrdiff_t>(r.ordered);
  std::sort(mid, entries.end(), before);
  std::inplace_merge(from, mid, entries.end(), before);
  r.ordered = entries.size();
}

void Shared::close_folder() {
  Reading& r = *reading_;
  Listing& l = *r.listing;
  order_folder();
  if (r.filling) {
    auto& names = l.tree[*r.filling].presets;
    // The tree takes its names from the sorted entries, so the two agree position by position.
    for (std::size_t i = r.folder_start; i < l.entries.size(); ++i) names.push_back(l.entries[i].entry.name);
  }
  r.folder_start = r.ordered = l.entries.size();
}

// Ask this before changing the store. It gives the store's generation only if the listing, or the
// reading under way, is up to date with it; with no value, settle does nothing.
std::optional<std::uint64_t> Shared::before() const {
  if (!whole_ && !reading_) return std::nullopt;
  const auto generation = store->generation();
  return generation == (reading_ ? reading_->generation : listed_generation_) ? generation : std::nullopt;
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

// A folder's entries begin after the factory presets and the presets of the folders before it.
// With 40 factory presets and folders of 3 and 5, index 2 gives 48.
std::size_t Shared::entries_start(std::size_t tree_index) const {
  std::size_t at = factory.size();
  for (std::size_t t = 0; t < tree_index; ++t) at += whole_->tree[t].presets.size();
  return at;
}

// Brings entries in line with a folder already changed in the tree: old_count, its size before the
// change, entries are replaced by ones built from its names. An old_count of 0 only inserts, and
// an emptied folder only removes.
void Shared::put_entries(std::size_t at, std::size_t old_count, std::size_t t) {
  Listing& l = own(whole_);
  const auto from = l.entries.begin() + static_cast<std::ptrdiff_t>(at);
  l.entries.erase(from, from + static_cast<std::ptrdiff_t>(old_count));
  const Place place = user_place(l.tree[t].name);
  std::vector<Listed> made;
  made.reserve(l.tree[t].presets.size());
  for (const auto& name : l.tree[t].presets) made.push_back(listed({name, place}));
  // begin() is taken again because the erase made from invalid.
  l.entries.insert(l.entries.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(made.begin()),
                   std::make_move_iterator(made.end()));
}

// Sorting the names with the new one among them gives its place. With Bass and Pads present, Keys
// sorts to 1, and the root in front makes that index 2. A renamed folder arrives with its presets,
// and their entries are made here too.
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

// A folder not yet listed is put in first, and a name already listed is not added twice.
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
      // Kept as an index, since own() may swap in a copy and leave found pointing into the old
      // listing.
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
  // No generation is passed, so only the add settles, once both halves are done.
  preset_removed(from, std::nullopt);
  preset_added(to, before);
}

void Shared::folder_added(const std::string& name, std::optional<std::uint64_t> before) {
  if (!whole_) return folder_added_while_reading(name, before);
  if (!folder_index(name)) inserted_folder({name, {}});
  settle(before);
}

// Once every folder has been met, the reading meets no new one: the folder goes among them
// in name order, and when nothing else changed the store the reading goes on with it.
void Shared::folder_added_while_reading(const std::string& name, std::optional<std::uint64_t> before) {
  if (!reading_ || !folders_known()) return;
  Reading& r = *reading_;
  auto& tree = own(r.listing).tree;
  std::vector<std::string> names;
  for (const auto& folder : tree) {
    if (folder.name == name) return;
    if (folder.name) names.push_back(*folder.name);
  }
  names.push_back(name);
  presets::sort_names(names);
  const auto t = static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin()) +
                 (tree.empty() || tree.front().name ? 0 : 1);
  tree.insert(tree.begin() + static_cast<std::ptrdiff_t>(t), presets::Folder{name, {}});
  // The insertion shifts the folder being filled: with filling at 2 and t at 1, it is now at 3.
  if (r.filling && *r.filling >= t) ++*r.filling;
  if (before) r.generation = store->generation();
}

void Shared::folder_renamed(const std::string& old_name, const std::string& name,
                            std::optional<std::uint64_t> before) {
  if (!whole_) return;
  if (const auto t = folder_index(old_name); t && old_name != name && !folder_index(name)) {
    const std::size_t at = entries_start(*t);
    presets::Folder folder = std::move(own(whole_).tree[*t]);
    // With its presets cleared, put_entries only takes out the old rows. It still reads the slot's
    // name, so the slot is erased afterwards.
    whole_->tree[*t].presets.clear();
    put_entries(at, folder.presets.size(), *t);
    whole_->tree.erase(whole_->tree.begin() + static_cast<std::ptrdiff_t>(*t));
    folder.name = name;
    // Going in as a new folder gives it the right place for its new name and rebuilds the entries,
    // whose labels contain that name.
    inserted_folder(std::move(folder));
  }
  settle(before);
}

void Shared::folder_removed(const std::string& name, std::optional<std::uint64_t> before) {
  if (!whole_) return;
  if (const auto t = folder_index(name)) {
    const std::size_t at = entries_start(*t);
    // The count is taken before the clear, because put_entries needs to know how many rows to take
    // out.
    const std::size_t count = whole_->tree[*t].presets.size();
    own(whole_).tree[*t].presets.clear();
    put_entries(at, count, *t);
    whole_->tree.erase(whole_->tree.begin() + static_cast<std::ptrdiff_t>(*t));
  }
  settle(before);
}

}  // namespace quillframe::browser
