#pragma once
// The preset browser: a modal panel in which the user finds, loads and organises presets.
// On the left the places (factory categories under "FACTORY", user folders under "USER",
// and "+ New Folder"), on the right the presets of the shown place or, while the search
// field holds text, every preset whose name matches. Above them the search field and a
// close box; below them a status line (two lines for a text too long for one) and the
// footer buttons (Export, Import, Share when the host can share, Random, Init, Save, Save
// As…). User presets can be dragged onto user folders, and user folders and presets have
// menus (browser_menus.h).
//
// The browser keeps what it shows (place rows; the entries as row numbers into the listing
// it was made from, which it holds) and rebuilds it rather than editing it: after its own
// commands, at each search keystroke, and at the view's `update` when the editor's current
// preset or status changed or a menu or dialog marked `Shared` dirty. The selection always
// follows the editor's current preset. A keystroke copies no names or labels: the presets
// list asks for the texts of the rows it draws.
//
// Damage: hover changes answer the rows, the close box and the footer buttons involved
// (the pointer leaving the view clears them all); a drag answers its target row and its
// ghost; everything else redraws the browser.
//
// The store is listed in steps of `LIST_STEP`, one when the browser opens and one at each
// poll, so a store of many thousands of presets never holds the host: until it is whole the
// browser shows what it has read and its status line says it is still reading.
//
// Main thread only. Rebuilds look at the store's generation and read it again when it
// moved (file I/O for the directory store); everything allocates; drawing takes the shared
// glyph cache.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillframe-core/geom.h"
#include "quillframe-core/shared.h"
#include "quillframe-model/preset.h"
#include "quillframe/lettering.h"
#include "quillframe/list.h"
#include "quillframe/panel.h"
#include "quillframe/preset_io.h"
#include "quillframe/preset_session.h"
#include "quillframe/presets.h"
#include "quillframe/text_field.h"
#include "quillframe/theme.h"

namespace quillframe::browser {

using quillframe_core::geom::Point;
using quillframe_core::geom::Rect;
using quillframe_model::preset::FactoryPreset;
using panel::Reply;

// Where a preset lives: a factory category, the user root or a named user folder. The
// same record the editor's current preset keeps.
using Place = editor::presets::Place;
using editor::presets::FactoryPlace;
using editor::presets::UserFolder;
using editor::presets::UserRoot;
using editor::presets::folder_of;
using editor::presets::user_place;

// One row of the places list.
struct PlaceRow {
  struct Heading {
    std::string_view text;  // "FACTORY" or "USER"
    friend bool operator==(const Heading&, const Heading&) = default;
  };
  struct NewFolder {
    friend bool operator==(const NewFolder&, const NewFolder&) = default;
  };
  std::variant<Heading, Place, NewFolder> value;
  friend bool operator==(const PlaceRow&, const PlaceRow&) = default;
};

// One preset of the presets list.
struct Entry {
  std::string name;
  Place place;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The part of the browser its menus and dialogs reach too, through one shared handle.
struct Shared {
  // The browser's own status line.
  std::optional<std::string> status;
  // A place to show at the next refresh.
  std::optional<Place> pending_place;
  // The user store, owned (the editor passes a shared handle of its one store).
  std::unique_ptr<presets::PresetStore> store;
  // The factory table; its texts outlive the program's editors.
  std::vector<FactoryPreset> factory;
  // Rebuild at the next refresh.
  bool dirty = false;

  // "FACTORY" and its categories when there are factory presets, "USER" and the store's
  // folders (the root first), and "+ New Folder" once every folder is there: a click aimed
  // at a folder still to come never makes one.
  std::vector<PlaceRow> place_rows() const;
  // One preset of a listing: its entry, its name lowered for the search, and the entry as
  // a search shows it ("name  ·  Factory · Cat" / "name  ·  User · Folder").
  struct Listed {
    Entry entry;
    std::string lowered;
    std::string label;
    friend bool operator==(const Listed&, const Listed&) = default;
  };
  // What the lists are made from: the store's folders, and every factory preset in table
  // order then every user preset in the store's order.
  struct Listing {
    std::vector<presets::Folder> tree;
    std::vector<Listed> entries;

    // Adds an entry with its lowered name and its search label.
    void add(Entry entry);
  };
  // A listing taken by `shown` is never changed: a change to it goes to a copy.
  // The whole listing once it has been read. While the store is read for the first time,
  // what has been read so far: the factory presets, the folders met, and their presets
  // in name order (a folder's names in `tree` come when the folder is done). No I/O.
  const Listing& listing() const;
  // What `listing` gives, held as it is now.
  std::shared_ptr<const Listing> shown() const;

  // Reads the store again when its generation moved since the listing (or the reading
  // under way) began, every time for a store that has none: such a store is read whole
  // now, any other until `until` (at least one entry) and on by `read_on`. A whole listing
  // stays shown until the next one is whole, so a store of many thousands of presets never
  // holds the caller for long. True when what `listing` gives changed.
  bool look(std::chrono::steady_clock::time_point until);
  // Reads on until `until` (at least one entry) while reading, starting over when the
  // store changed meanwhile. True when what `listing` gives changed.
  bool read_on(std::chrono::steady_clock::time_point until);
  bool reading() const { return reading_.has_value(); }
  // A whole listing has been read (it stays shown while the store is read again).
  bool whole() const { return whole_ != nullptr; }
  // What `listing` gives holds every folder of the store: the reading met a preset, which
  // comes after every folder, or ended.
  bool folders_known() const { return whole_ || !reading_ || reading_->count > 0; }

  // A change the browser makes through `store` shows at once: `before()` is taken ahead of
  // it, and what the store did is then applied to the whole listing. A listing that was
  // up to date stays so without reading the store again; else the reading goes on as it
  // would, showing the change meanwhile. A folder added while the store is first read goes
  // into what has been read, and the reading goes on.
  std::optional<std::uint64_t> before() const;
  void preset_added(const presets::PresetPath& path, std::optional<std::uint64_t> before);
  void preset_removed(const presets::PresetPath& path, std::optional<std::uint64_t> before);
  void preset_moved(const presets::PresetPath& from, const presets::PresetPath& to,
                    std::optional<std::uint64_t> before);
  void folder_added(const std::string& name, std::optional<std::uint64_t> before);
  void folder_renamed(const std::string& old_name, const std::string& name, std::optional<std::uint64_t> before);
  void folder_removed(const std::string& name, std::optional<std::uint64_t> before);
  // User presets met by the reading under way.
  std::size_t read_count() const;

 private:
  struct Reading {
    std::unique_ptr<presets::PresetLister> lister;
    std::shared_ptr<Listing> listing;
    std::optional<std::uint64_t> generation;
    // The folder whose presets come now, where its entries start, and how many of them are
    // in order.
    std::optional<std::size_t> filling;
    std::size_t folder_start = 0;
    std::size_t ordered = 0;
    std::size_t count = 0;
  };
  void start(std::optional<std::uint64_t> generation);
  bool read_afresh(std::optional<std::uint64_t> generation, std::chrono::steady_clock::time_point until);
  // Reads until `until`, at least one entry; true once the reading is done.
  bool read_until(std::chrono::steady_clock::time_point until);
  // Puts the presets that come next into the tree folder of that name, which the reading
  // met; false when it met none such.
  bool fill(const std::optional<std::string>& folder);
  void order_folder();
  void close_folder();
  void folder_added_while_reading(const std::string& name, std::optional<std::uint64_t> before);
  // The tree folder of that name in the whole listing, and where its entries start.
  std::optional<std::size_t> folder_index(const std::optional<std::string>& folder) const;
  std::size_t entries_start(std::size_t tree_index) const;
  // Puts tree folder `t`'s presets in place of the `old_count` entries at `at`.
  void put_entries(std::size_t at, std::size_t old_count, std::size_t t);
  void inserted_folder(presets::Folder folder);
  void settle(std::optional<std::uint64_t> before);
  // The listing to change: a copy when one was taken by `shown`.
  static Listing& own(std::shared_ptr<Listing>& listing);

  std::shared_ptr<Listing> whole_;
  std::optional<std::uint64_t> listed_generation_;
  std::optional<Reading> reading_;
};

// The entries a presets list shows: row numbers into a listing, which they hold.
class EntryRows {
 public:
  EntryRows();
  EntryRows(std::shared_ptr<const Shared::Listing> listing, std::vector<std::size_t> rows)
      : listing_(std::move(listing)), rows_(std::move(rows)) {}

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const Entry& operator[](std::size_t i) const { return listing_->entries[rows_[i]].entry; }
  // Row i as a search shows it.
  const std::string& label(std::size_t i) const { return listing_->entries[rows_[i]].label; }

 private:
  std::shared_ptr<const Shared::Listing> listing_;
  std::vector<std::size_t> rows_;
};

// How long the browser reads the store between two timer ticks.
inline constexpr std::chrono::milliseconds LIST_STEP{25};

using SharedHandle = quillframe_core::shared::Shared<Shared>;
// A row index written by a list's row action, taken by the browser.
using PickCell = quillframe_core::shared::Shared<std::optional<std::size_t>>;

// What the browser last saw of the editor's current preset.
struct Seen {
  std::optional<std::string> name;
  std::optional<Place> place;
  std::optional<std::string> status;
  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen seen(const editor::EditorState& state);

// "FACTORY", "USER", or three blanks and the place ("Uncategorised" for the root) or
// "+ New Folder".
std::string place_label(const PlaceRow& row);

// The distinct categories of a factory table in order of first appearance.
std::vector<std::string_view> factory_categories(std::span<const FactoryPreset> factory);

// Where a menu of `height` goes for a press at (px, py) on a W x H faceplate: 150 wide,
// at the point, moved left to fit and above the point when it would reach the bottom.
Rect menu_rect(float px, float py, float height, float area_w, float area_h);

// Scroll that shows row `i` of `n` in the middle of a list `list_h` high.
float centred_scroll(std::size_t i, std::size_t n, float list_h);

class PresetBrowser final : public panel::Panel {
 public:
  // A user preset held by the pointer: its entry and the pointer.
  struct Held {
    std::size_t entry = 0;
    Point point;
  };

  // Opens on the current preset's place (else the place of the first preset of its
  // name, else the first factory category, else the user root) with the current preset
  // selected. The first step of reading the store runs until `until`; while the preset of
  // that name has not been met, the browser moves to its place when it is.
  PresetBrowser(Rect rect, std::unique_ptr<presets::PresetStore> store,
                std::span<const FactoryPreset> factory, const editor::EditorState& state,
                std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + LIST_STEP);

  // Geometry.
  float left_width() const;
  Rect places_rect() const;
  Rect presets_rect() const;
  Rect search_rect() const;
  Rect close_area() const;
  // Footer button i, left to right.
  Rect footer_button(std::size_t i) const;
  const std::vector<std::string>& footer_labels() const { return footer_labels_; }

  void rebuild_places();
  void rebuild_presets(const editor::EditorState& state);
  // Sets the browser's own status line.
  static void say(const SharedHandle& shared, std::optional<std::string> text);
  // Loads entry `index` into the editor; the panel stays open.
  Reply load(std::size_t index, editor::EditorState& state);
  // Reads on in the store until `until` (at least one entry) while it is being read, and
  // shows what was read: the lists rebuilt where they changed (their view kept, the presets
  // list's on the preset at its top, unless the current preset has just been met; the lit
  // row, a press or a held thumb goes on in the new lists), else the status line's count.
  // Lists that would change under a held preset wait for its release.
  Reply read_on(const editor::EditorState& state, std::chrono::steady_clock::time_point until);
  // The status line: the browser's own status, else that it is still reading, else the
  // store's problem.
  std::optional<std::string> status_text() const;

  // Input helpers.
  Reply forward(const quillframe_core::input::RawKind& event, editor::EditorState& state);
  // The folder row a drag would drop on: (places row, folder name; none for the root).
  std::optional<std::pair<std::size_t, std::optional<std::string>>> drop_target(
      const Held& drag) const;
  std::optional<Rect> ghost_rect(const Held& drag) const;
  std::vector<Rect> drag_rects(const Held& drag) const;

  // Menus and dialogs (browser_menus.cpp).
  Rect export_menu_rect() const;
  Reply save_as(editor::EditorState& state);

  // Draws `text` from x, clipped to `rect`, on its vertical middle.
  void draw_text(std::string_view text, float x, const Rect& rect, theme::Rgba8 color,
                 quillframe_core::draw::PixmapView target,
                 const quillframe_core::geom::Transform& transform) const;

  // Panel.
  Rect rect() const override { return rect_; }
  void draw(quillframe_core::draw::PixmapView target,
            const quillframe_core::geom::Transform& transform) const override;
  std::uint8_t cursor(float x, float y) const override;
  Reply input(const quillframe_core::input::RawKind& event, editor::EditorState& state) override;
  std::optional<Rect> opaque() const override { return panel::standard_opaque(rect_); }
  bool takes_text() const override { return true; }
  panel::Changed update(const editor::EditorState& state, float scale) override;
  // Reads on for one step of `LIST_STEP`.
  Reply poll(editor::EditorState& state) override;

  // What tests look at.
  const list::List& places() const { return *places_; }
  const list::List& presets() const { return *presets_; }
  const textfield::TextField& search() const { return *search_; }
  const std::vector<PlaceRow>& place_rows() const { return place_rows_; }
  const EntryRows& entries() const { return *entries_; }
  const Place& shown_place() const { return shown_place_; }
  const std::string& query() const { return query_; }
  const SharedHandle& shared() const { return shared_; }
  const std::optional<Held>& drag() const { return drag_; }

  std::optional<std::size_t> place_hover;
  std::optional<std::size_t> preset_hover;
  std::optional<std::size_t> footer_hover;
  bool close_hover = false;

 private:
  Reply pointer_down(const quillframe_core::input::RawKind& event, editor::EditorState& state);
  Reply pointer_up(const quillframe_core::input::RawKind& event, editor::EditorState& state);
  Reply pointer_move(const quillframe_core::input::RawKind& event, editor::EditorState& state);
  // The pointer left the view: nothing stays lit, and a held thumb or preset stays held.
  Reply pointer_left(const quillframe_core::input::RawKind& event, editor::EditorState& state);
  // Lights the close box, rows and footer button under p (none: nothing); the damage.
  std::vector<Rect> hover(std::optional<Point> p);
  // Lights what is under the pointer in lists made again, where other rows may now be.
  void relight();
  Reply key(const quillframe_core::input::RawKind& event, editor::EditorState& state);
  Reply footer_command(std::size_t i, editor::EditorState& state);
  // The folder or preset menu for a press at p, or Redraw when p is on no such row.
  Reply context_menu(Point p);
  // Row under p within the places list's rows area (scroll bar included), any existing row:
  // where a dragged preset drops.
  std::optional<std::size_t> place_row_at(Point p) const;
  // Row under p left of the presets list's scroll-bar gutter, any existing row.
  std::optional<std::size_t> preset_row_at(Point p) const;
  // The entry of the editor's current preset (any place when it has none).
  std::optional<std::size_t> current_entry(const editor::EditorState& state) const;
  bool is_user_entry(std::size_t i) const;
  bool is_named_folder_row(std::size_t j) const;
  Rect place_row_rect(std::size_t j) const;
  Rect preset_row_rect(std::size_t i) const;
  void empty_search();
  // Reads the field after an edit: re-filters when its text is not the query.
  bool apply_search(const editor::EditorState& state);
  std::unique_ptr<textfield::TextField> new_search() const;
  Reply new_folder(editor::EditorState& state);
  // Looks at the store (`Shared::look`), then rebuilds both lists.
  void relist(const editor::EditorState& state);
  // Once the store is read whole, a shown place that is no longer listed gives way to the
  // root; true when it did.
  bool leave_unlisted_place();
  // A preset at the top of the presets list's view, `past` of its row scrolled out; none
  // while the view is at the top of the list.
  struct ViewTop {
    Entry entry;
    float past = 0.0f;
  };
  std::optional<ViewTop> view_top() const;
  // The scroll that shows `top` as it was; none when it is not among the rows.
  std::optional<float> scroll_to(const ViewTop& top) const;
  // The place of the first entry named like the current preset, when one has been read.
  std::optional<Place> place_of_name(const std::string& name) const;
  Rect status_rect() const;

  std::unique_ptr<list::List> places_;
  std::unique_ptr<list::List> presets_;
  // Where the pointer was last over the browser; none once it left the view.
  std::optional<Point> pointer_;
  std::optional<Held> press_;
  std::optional<Held> drag_;
  std::unique_ptr<textfield::TextField> search_;
  std::string query_;
  std::vector<PlaceRow> place_rows_;
  // The presets list draws from these while the browser holds them.
  std::shared_ptr<const EntryRows> entries_;
  Seen seen_;
  Place shown_place_;
  SharedHandle shared_;
  PickCell place_pick_;
  PickCell preset_pick_;
  tooltip::Lettering lettering_;
  Rect rect_;
  float bounds_w_ = 0.0f;
  float bounds_h_ = 0.0f;
  std::shared_ptr<presets::PresetIo> preset_io_;
  std::vector<std::string> footer_labels_;
  // The current preset has a name but no place, and no preset of that name was read yet.
  bool seeking_ = false;
  // What was read is not in the lists yet (a preset was held when it came).
  bool lists_behind_ = false;
};

}  // namespace quillframe::browser
