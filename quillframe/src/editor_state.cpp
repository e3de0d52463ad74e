#include "quillframe/editor_state.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace quillframe::editor {

namespace log = quillframe_model::log;
namespace model = quillframe_model::model;
using quillframe_bridge::event::EngineEvent;

namespace {

constexpr std::string_view PAGE_PREFIX = "page.";
constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";

std::string decimal(std::uint16_t n) {
  std::array<char, 8> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), n);
  return std::string(text.data(), result.ptr);
}

// An optional leading "+", then digits only, at most 65535.
std::optional<std::uint16_t> parse_page(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t n = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, n);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return n;
}

}  // namespace

EditorState::EditorState(std::span<const quillframe_model::param::ParamSpec> params,
                         std::unique_ptr<quillframe_bridge::link::EngineLink> link,
                         std::vector<PageGroup> page_groups)
    : model(params),
      page_groups_(std::move(page_groups)),
      shown_pages_(page_groups_.size(), 0),
      link_(std::move(link)) {
  if (!link_) throw std::invalid_argument("the editor state needs a link");
  if (page_groups_.size() > 0x10000) throw std::length_error("page groups fit u16");
  for (std::size_t group = 0; group < page_groups_.size(); ++group) {
    link_->send(EngineEvent::make_shown(static_cast<std::uint16_t>(group), 0));
  }
  engine_cursor_ = model.log().end();
  view_cursor = model.log().end();
}

std::size_t EditorState::pump() {
  std::vector<HostValue> values;
  link_->poll_host([&](std::uint32_t row, float value) { values.push_back({row, value}); });
  for (const HostValue& value : values) apply_host_change(model, value);
  flush_engine();
  return values.size();
}

void EditorState::handle_host(const HostChange& change) {
  apply_host_change(model, change);
  flush_engine();
  if (std::holds_alternative<HostState>(change)) {
    link_->load(model.values());
    sent_ = true;
  }
}

void EditorState::flush_engine() {
  const log::Runs events = model.log().read(engine_cursor_);
  bool value_sent = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const log::Event& event = events[i];
    if (event.source == log::Source::host) continue;
    switch (event.kind) {
      case log::EventKind::set:
        link_->send(EngineEvent::make_value(event.index, event.value));
        value_sent = true;
        break;
      case log::EventKind::begin:
        link_->send(EngineEvent::make_gesture_begin(event.index));
        break;
      case log::EventKind::end:
        link_->send(EngineEvent::make_gesture_end(event.index));
        break;
    }
    sent_ = true;
  }
  if (value_sent && !current.loading) current.modified = true;
  const std::array<log::Cursor, 2> cursors = {engine_cursor_, view_cursor};
  model.log().compact(cursors);
}

bool EditorState::undo() {
  const bool done = model.undo();
  flush_engine();
  return done;
}

bool EditorState::redo() {
  const bool done = model.redo();
  flush_engine();
  return done;
}

void EditorState::edit(quillframe_core::FunctionRef<void(model::Edit&)> action) {
  model::Edit edit = model.edit(log::Source::editor);
  action(edit);
  flush_engine();
}

void EditorState::show_page(std::size_t group, std::uint16_t page) {
  if (group >= page_groups_.size()) {
    throw std::out_of_range("page group " + std::to_string(group) + " beyond the " +
                            std::to_string(page_groups_.size()) + " groups");
  }
  if (page >= page_groups_[group].pages) {
    throw std::out_of_range("page group " + page_groups_[group].name + " has no page " +
                            std::to_string(page));
  }
  if (shown_pages_[group] == page) return;
  shown_pages_[group] = page;
  pages_changed = true;
  link_->send(EngineEvent::make_shown(static_cast<std::uint16_t>(group), page));
}

std::vector<UiPair> EditorState::ui_state() const {
  std::vector<UiPair> pairs;
  for (std::size_t g = 0; g < page_groups_.size() && g < shown_pages_.size(); ++g) {
    pairs.emplace_back(std::string(PAGE_PREFIX) + page_groups_[g].name, decimal(shown_pages_[g]));
  }
  if (current.name) pairs.emplace_back("preset.name", *current.name);
  if (current.comment) pairs.emplace_back("preset.comment", *current.comment);
  if (current.place) {
    std::string value;
    if (const auto* factory = std::get_if<presets::FactoryPlace>(&*current.place)) {
      value = std::string(FACTORY_PREFIX) + std::string(factory->category);
    } else if (const auto* folder = std::get_if<presets::UserFolder>(&*current.place)) {
      value = std::string(USER_PREFIX) + folder->name;
    } else {
      value = std::string(USER_PREFIX);
    }
    pairs.emplace_back("preset.place", std::move(value));
  }
  if (current.modified) pairs.emplace_back("preset.modified", "1");
  return pairs;
}

void EditorState::restore_ui_state(std::span<const UiPair> pairs) {
  current.name.reset();
  current.comment.reset();
  current.place.reset();
  current.modified = false;

  for (const auto& [key, value] : pairs) {
    if (key == "preset.name") {
      // The name comes from a host's project: it must pass the store's rules before a
      // save can use it as a file name.
      auto name = ::quillframe::presets::valid_name(value);
      current.name = name ? std::optional<std::string>(std::move(*name)) : std::nullopt;
    } else if (key == "preset.comment") {
      current.comment = value;
    } else if (key == "preset.place") {
      restore_place(value);
    } else if (key == "preset.modified") {
      current.modified = value == "1";
    } else if (std::string_view(key).starts_with(PAGE_PREFIX)) {
      restore_page(std::string_view(key).substr(PAGE_PREFIX.size()), value);
    }
  }
}

void EditorState::restore_place(std::string_view value) {
  current.place.reset();
  if (value.starts_with(FACTORY_PREFIX)) {
    const std::string_view category = value.substr(FACTORY_PREFIX.size());
    for (const auto& preset : current.factory) {
      if (preset.category == category) {
        current.place = presets::FactoryPlace{preset.category};
        return;
      }
    }
  } else if (value.starts_with(USER_PREFIX)) {
    const std::string_view folder = value.substr(USER_PREFIX.size());
    if (folder.empty()) {
      current.place = presets::UserRoot{};
      return;
    }
    // Checked like a name typed by the user, for the same reason as the preset name.
    if (auto name = ::quillframe::presets::valid_folder_name(folder)) {
      current.place = presets::UserFolder{std::move(*name)};
    }
  }
}

void EditorState::restore_page(std::string_view group_name, std::string_view value) {
  const auto group = page_group(group_name);
  const auto page = parse_page(value);
  if (group && page && *page < page_groups_[*group].pages) show_page(*group, *page);
}

std::optional<std::uint16_t> EditorState::page_group(std::string_view name) const {
  for (std::size_t g = 0; g < page_groups_.size() && g <= 0xFFFF; ++g) {
    if (page_groups_[g].name == name) return static_cast<std::uint16_t>(g);
  }
  return std::nullopt;
}

void EditorState::set_presets(std::unique_ptr<::quillframe::presets::PresetStore> store,
                              std::span<const quillframe_model::preset::FactoryPreset> factory) {
  current.store.reset();
  if (store) current.store.emplace(std::move(store));
  current.factory.assign(factory.begin(), factory.end());
}

}  // namespace quillframe::editor
