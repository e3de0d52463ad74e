/*
 * Gives each browser test its own HOME and store, and turns labels and row numbers into clicks and
 * keys at fixed positions. SetUp() points HOME at a new directory and hands the store to the rig;
 * TearDown() removes the directory and restores HOME. Tests usually put() presets, call open(),
 * then act through helpers that end in settle(), so the next read sees the frame after the input.
 * Reads go through top() for the newest panel and browser() for the one that may lie under it.
 */
#pragma once
// The preset browser open over the product faceplate in the editor view, on a directory
// store under a temporary HOME, with the product's factory presets. Tests drive it with
// raw input as a window would.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "qel7t/factory_presets.h"
#include "quillframe-host-native/presets.h"
#include "quillframe/browser.h"
#include "quillframe/browser_menus.h"
#include "quillframe/dialog.h"
#include "quillframe/memory_store.h"
#include "view_rig.h"

namespace browser_test {

namespace fs = std::filesystem;
using quillframe::browser::FactoryPlace;
using quillframe::browser::Place;
using quillframe::browser::PresetBrowser;
using quillframe::browser::UserFolder;
using quillframe::browser::UserRoot;
using quillframe::presets::PresetPath;
using view_rig::Point;
using view_rig::Rect;

// The row coordinates below are fixed for a browser at this place, which open() checks.
inline constexpr Rect BROWSER{270, 133, 520, 320};

// A list's rows as it draws them.
inline std::vector<std::string> rows_of(const quillframe::list::List& list) {
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < list.row_count(); ++r) rows.emplace_back(list.row(r));
  return rows;
}

// The entries a browser's presets list shows, in order.
inline std::vector<quillframe::browser::Entry> entries_of(const PresetBrowser& b) {
  std::vector<quillframe::browser::Entry> entries;
  for (std::size_t i = 0; i < b.entries().size(); ++i) entries.push_back(b.entries()[i]);
  return entries;
}

// The names of the files in a folder, in byte order.
inline std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().native());
  }
  // directory_iterator gives no set order, so sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// A loadable preset text.
inline std::string preset_text() { return std::string(qel7t::FACTORY_PRESETS[0].text); }

// A store over memory that tests take as the base of their own kinds.
class MemoryBacked : public quillframe::presets::PresetStore {
 public:
  // Every operation goes to inner_, so a derived store overrides just those it wants to behave
  // differently.
  std::vector<quillframe::presets::Folder> tree() const override { return inner_.tree(); }
  std::optional<std::string> read(const PresetPath& p) const override { return inner_.read(p); }
  quillframe_core::Result<void> write(const PresetPath& p, std::string_view t) override {
    return inner_.write(p, t);
  }
  quillframe_core::Result<void> remove(const PresetPath& p) override { return inner_.remove(p); }
  quillframe_core::Result<void> add_folder(std::string_view n) override { return inner_.add_folder(n); }
  quillframe_core::Result<void> rename_folder(std::string_view a, std::string_view b) override {
    return inner_.rename_folder(a, b);
  }
  quillframe_core::Result<void> remove_folder(std::string_view n) override {
    return inner_.remove_folder(n);
  }
  std::optional<std::uint64_t> generation() const override { return inner_.generation(); }

 private:
  quillframe::presets::MemoryStore inner_;
};

class BrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string because setenv() may invalidate the pointer from getenv(). Left empty,
    // it records that HOME was unset.
    if (const char* home = ::getenv("HOME")) saved_home_ = home;
    std::string pattern = (fs::temp_directory_path() / "qel7t-browser-XXXXXX").string();
    // mkdtemp() replaces the six X's in place, so pattern holds the real path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = fs::path(pattern);
    ASSERT_EQ(::setenv("HOME", home_.c_str(), 1), 0);
    root_ = home_ / "Library" / "Audio" / "Presets" / "Tarsen Labs" / "qel-7t";
    // HOME must be set by now, as the store's directory lies under it. root_ spells out the same
    // directory so that tests can check and plant files without going through the store.
    auto store = quillframe_host_native::presets::DirStore::default_for("Tarsen Labs", "qel-7t");
    ASSERT_TRUE(store.has_value());
    rig.state->set_presets(std::make_unique<quillframe_host_native::presets::DirStore>(std::move(*store)),
                           qel7t::FACTORY_PRESETS);
  }

  void TearDown() override {
    std::error_code error;
    // The error_code form reports a failed removal instead of throwing, so HOME is still restored
    // after it.
    fs::remove_all(home_, error);
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  quillframe::presets::PresetStore& store() { return *rig.state->current.store; }
  // A failed write ends this helper but not the test. Presets put after open() show up only once a
  // frame has run.
  void put(const PresetPath& path, const std::string& text = preset_text()) {
    ASSERT_TRUE(store().write(path, text).ok()) << path.text();
  }

  // Opens the browser as the user does: a click in the middle of the preset field.
  void open() {
    const Point field = view_rig::centre(view_rig::first_of(view_rig::Kind::Preset));
    rig.move(field);
    rig.click(field);
    settle();
    ASSERT_EQ(open_panels(), 1u);
    ASSERT_EQ(browser().rect(), BROWSER);
  }

  // A frame: the view synchronises (the browser refreshes) and renders.
  void settle() {
    rig.tick_at(rig.time + 20.0);
    rig.render();
  }

  // Null when no panel is open or the newest is of another type, so tests also use it to check
  // what is on top. The pointer does not keep the panel open: fetch it again after input that may
  // close it.
  template <class T>
  const T* top() {
    const auto& panels = rig.view->panels();
    if (panels.empty()) return nullptr;
    const auto guard = panels.back().read();
    return dynamic_cast<const T*>(&*guard);
  }
  std::size_t open_panels() { return rig.view->panels().size(); }

  const PresetBrowser& browser() {
    // Searches every panel because a menu or dialog may lie over the browser.
    for (const auto& panel : rig.view->panels()) {
      const auto guard = panel.read();
      if (const auto* b = dynamic_cast<const PresetBrowser*>(&*guard)) return *b;
    }
    throw std::logic_error("no browser open");
  }

  std::vector<std::string> place_labels() { return rows_of(browser().places()); }
  std::vector<std::string> preset_labels() { return rows_of(browser().presets()); }
  std::optional<std::string> selected_preset() {
    const auto& list = browser().presets();
    if (!list.selected) return std::nullopt;
    return std::string(list.row(*list.selected));
  }
  std::optional<std::string> selected_place() {
    const auto& list = browser().places();
    if (!list.selected) return std::nullopt;
    return std::string(list.row(*list.selected));
  }
  std::optional<std::string> status() { return browser().shared().read()->status; }

  // Row centres (the lists unscrolled).
  static Point place_row(std::size_t j, float x = 320.0f) { return {x, 172.0f + 18.0f * j}; }
  // Rows are 18 high and the first is centred at y = 172, so row 2 is at 208.
  static Point preset_row(std::size_t i, float x = 520.0f) { return {x, 172.0f + 18.0f * i}; }
  std::size_t place_index(std::string_view label) {
    const auto rows = place_labels();
    for (std::size_t j = 0; j < rows.size(); ++j) {
      if (rows[j] == label) return j;
    }
    // A missing label fails the test without stopping it, and row 0 is used from there on.
    ADD_FAILURE() << "no place " << label;
    return 0;
  }
  std::size_t preset_index(std::string_view label) {
    const auto rows = preset_labels();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == label) return i;
    }
    ADD_FAILURE() << "no preset " << label;
    return 0;
  }

  void click(Point p) {
    rig.move(p);
    rig.click(p);
    settle();
  }
  void right_click(Point p) {
    rig.feed(view_rig::RawKind::PointerDown{{}, p, view_rig::PointerButton::secondary()});
    rig.feed(view_rig::RawKind::PointerUp{{}, p, view_rig::PointerButton::secondary()});
    settle();
  }
  void type(std::u32string_view text) {
    // Each code point is a key of its own, so a letter and its combining accent arrive separately.
    for (const char32_t c : text) rig.key(view_rig::Key::Character(c));
    settle();
  }
  // Empties the name field on top and types the text.
  void select_all_and_type(std::u32string_view text) {
    rig.key(view_rig::Key::End);
    // Enough for names of up to 40 characters; a longer one would keep its beginning.
    for (int i = 0; i < 40; ++i) rig.key(view_rig::Key::Backspace);
    type(text);
  }
  void show_place(std::string_view label) { click(place_row(place_index(label))); }
  // Presses the footer button with that label.
  void footer(std::string_view label) {
    const auto& b = browser();
    for (std::size_t i = 0; i < b.footer_labels().size(); ++i) {
      if (b.footer_labels()[i] == label) {
        const Rect r = b.footer_button(i);
        click({r.x + r.w / 2.0f, r.y + r.h / 2.0f});
        // Returns at once, since the click may change the browser the loop reads.
        return;
      }
    }
    ADD_FAILURE() << "no button " << label;
  }
  // Picks row r of the menu on top.
  void pick(std::size_t r) {
    const auto* menu = top<quillframe::list::List>();
    ASSERT_NE(menu, nullptr);
    const Rect rect = menu->rect();
    // 3 is the margin above the first row and 9 half a row: row 1 is clicked 30 below the menu's
    // top.
    click({rect.x + 20.0f, rect.y + 3.0f + 18.0f * r + 9.0f});
  }
  // Presses the action button of the confirmation on top.
  void confirm() {
    const auto* dialog = top<quillframe::dialog::Confirm>();
    ASSERT_NE(dialog, nullptr);
    // Button 1 is the action, button 0 in cancel() the way out.
    const Rect b = quillframe::dialog::button_rect(dialog->rect(), 1);
    click({b.x + 5.0f, b.y + 5.0f});
  }
  void cancel() {
    const auto* dialog = top<quillframe::dialog::Confirm>();
    ASSERT_NE(dialog, nullptr);
    const Rect b = quillframe::dialog::button_rect(dialog->rect(), 0);
    click({b.x + 5.0f, b.y + 5.0f});
  }

  view_rig::Rig rig;
  fs::path home_;
  fs::path root_;
  std::optional<std::string> saved_home_;
};

}  // namespace browser_test
