/*
 * Holds what one editor works on: the parameter model, the control bindings, the shown pages, the
 * preset details and the link to the engine. Edits land in the model's log; flush_engine reads the
 * log from its own cursor and forwards what did not come from the host, while the view follows the
 * same log through view_cursor. Host changes arrive through pump and handle_host. Pages and preset
 * details are turned into text pairs by ui_state and read back by restore_ui_state, which checks
 * each value before use.
 */
#include "quillframe/editor_state.h"

#include "import_batch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace quillframe::editor {

namespace log = quillframe_model::log;
namespace model = quillframe_model::model;
using quillframe_bridge::event::EngineEvent;
using quillframe_core::layout::Kind;

namespace {

constexpr std::string_view PAGE_PREFIX = "page.";
constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";

// Eight characters hold the longest value, 65535, so to_chars cannot run out of room and its error
// code needs no test.
std::string decimal(std::uint16_t n) {
  std::array<char, 8> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), n);
  return std::string(text.data(), result.ptr);
}

// An optional leading "+", then digits only, at most 65535.
std::optional<std::uint16_t> parse_page(std::string_view text) {
  // from_chars accepts no plus sign, so one is removed here: "+3" gives 3, while "++3" still
  // fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t n = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, n);
  // Empty text and values over 65535 set an error code. Text such as "3x" parses without one but
  // stops before the end, so both tests are needed.
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return n;
}

}  // namespace

EditorState::EditorState(const quillframe_core::layout::Layout& layout,
                         std::span<const quillframe_model::param::ParamSpec> params,
                         std::vector<std::unique_ptr<quillframe_model::binding::Binding>> bindings,
                         std::unique_ptr<quillframe_bridge::link::EngineLink> link)
    : live(layout),
      model(params),
      controller(std::move(bindings)),
      layout_(layout),
      shown_pages_(layout.page_groups.size(), 0),
      link_(std::move(link)) {
  if (!link_) throw std::invalid_argument("the editor state needs a link");
  // Checked before attach_all, which looks up a binding for each control of the layout.
  if (controller.size() != layout_.controls.size()) {
    throw std::logic_error("one binding per control is required: " +
                           std::to_string(controller.size()) + " bindings for " +
                           std::to_string(layout_.controls.size()) + " controls");
  }
  attach_all();
  // Group numbers are sent as 16-bit values, so 65536 groups, numbered 0 to 65535, are the most
  // that the cast below can tell apart.
  if (layout_.page_groups.size() > 0x10000) throw std::length_error("page groups fit u16");
  // Tells the engine that each group starts on page 0, as shown_pages_ does; after this show_page
  // sends only changes.
  for (std::size_t group = 0; group < layout_.page_groups.size(); ++group) {
    link_->send(EngineEvent::make_shown(static_cast<std::uint16_t>(group), 0));
  }
  engine_cursor_ = model.log().end();
  view_cursor = model.log().end();
}

// Works in two passes. The first checks each binding's rows against the parameter table and
// attaches the binding; the second builds the map from row to controls out of params(), read again
// once all are attached. A failure in the first pass throws with the control's name.
void EditorState::attach_all() {
  const auto table = model.specs();
  controls_of_param_.assign(table.size(), {});
  for (const auto& control : layout_.controls) {
    auto& binding = controller.binding(control.id);
    const auto fail = [&](const std::string& why) {
      throw std::logic_error("control \"" + svg_id(control.id) + "\" " + why);
    };
    for (const std::uint32_t row : binding.params()) {
      if (const auto spec = quillframe_model::binding::spec_of(table, row); !spec) fail(spec.error());
    }
    if (const auto attached = binding.attach(control, table, layout_); !attached) {
      fail(attached.error());
    }
  }
  for (const auto& control : layout_.controls) {
    for (const std::uint32_t row : controller.binding(control.id).params()) {
      // A row used by several controls lists each of them in layout order, so that one logged
      // change can redraw them all.
      controls_of_param_[row].push_back(control.id);
    }
  }
}

void EditorState::set_panel(ControlId control, PanelOpener opener) {
  // Erasing first keeps at most one opener per control, so a second call replaces the first.
  std::erase_if(panel_openers_, [&](const auto& entry) { return entry.first == control; });
  panel_openers_.emplace_back(control, std::move(opener));
}

// Replaces an earlier builder for the same control. The EditorView constructor runs the builders,
// so one set later does not reach a view that already exists.
void EditorState::set_widget(ControlId control, WidgetBuilder builder) {
  std::erase_if(widget_builders_, [&](const auto& entry) { return entry.first == control; });
  widget_builders_.emplace_back(control, std::move(builder));
}

// The result points into panel_openers_, so it must not be kept across a call to set_panel, which
// may move the entries.
const PanelOpener* EditorState::panel_opener(ControlId control) const {
  for (const auto& [id, opener] : panel_openers_) {
    if (id == control) return &opener;
  }
  return nullptr;
}

void EditorState::set_randomiser(presets::Randomiser randomiser) {
  current.randomiser = std::move(randomiser);
}

void EditorState::set_meter_source(ControlId control, live::MeterSource source) {
  live::MeterEntry* entry = live.meter(control);
  if (!entry) {
    throw std::logic_error("control " + quillframe_core::layout::to_string(control) +
                           " is not a meter");
  }
  entry->source = source;
  // Starts the ballistics afresh, so that levels from the previous source do not carry over.
  entry->ballistics = {};
}

void EditorState::set_clipboard(std::shared_ptr<clipboard::Clipboard> service) {
  clipboard_ = std::move(service);
}

void EditorState::set_preset_io(std::shared_ptr<::quillframe::presets::PresetIo> service) {
  current.preset_io = std::move(service);
}

void EditorState::set_text_prompt(std::shared_ptr<prompt::TextPrompt> service) {
  current.text_prompt = std::move(service);
}

// Control ids index the layout's control list directly, hence the range check. A radio button is
// named by group and payload, so payload 2 in group "mode" gives "radio.mode.2"; other kinds join
// the kind name and the control's name.
std::string EditorState::svg_id(ControlId control) const {
  if (control.value >= layout_.controls.size()) {
    throw std::out_of_range(quillframe_core::layout::to_string(control) + " beyond the " +
                            std::to_string(layout_.controls.size()) + " controls");
  }
  const auto& c = layout_.controls[control.value];
  if (c.kind.tag == Kind::Radio) {
    return "radio." + std::string(c.group) + "." + std::to_string(c.kind.payload);
  }
  return std::string(quillframe_core::layout::kind_name(c.kind.tag)) + "." + std::string(c.name);
}

// The binding's own text comes first. A preset control then gives the preset comment, even if that
// is unset, and other controls give the name and formatted value of their first row. With no rows
// the result is empty, and the view shows no tip.
std::optional<std::string> EditorState::describe(ControlId control) const {
  const auto& binding = controller.binding(control);
  if (auto own = binding.describe(model)) return own;
  if (layout_.controls[control.value].kind.tag == Kind::Preset) return current.comment;
  const auto rows = binding.params();
  if (rows.empty()) return std::nullopt;
  const auto& spec = model.specs()[rows.front()];
  return spec.name + "  " + spec.format(model.get(rows.front()));
}

// Sets a row to the factor that takes the louder side of a meter pair to target_db. For a target
// of -6 and a level of 0.25, 10^(-6/20) is about 0.5, so the value is about 2 before clamping. An
// unknown pair or row, or a level too low to measure, returns false and changes nothing.
bool EditorState::match_level(std::uint32_t pair, std::uint32_t row, float target_db) {
  if (pair >= live.engine_pairs.size()) return false;
  const auto [left, right] = live.engine_pairs[pair];
  // fmax passes over a NaN on one side, so level is NaN only when both sides are.
  const float level = std::fmax(left, right);
  // The floor of 0.001 also keeps the division below away from zero.
  if (std::isnan(level) || level <= 0.001f || row >= model.size()) return false;
  const float value =
      model.specs()[row].clamp(std::pow(10.0f, target_db / 20.0f) / level);
  edit([&](model::Edit& e) {
    e.begin(row);
    e.set(row, value);
    e.end(row);
  });
  return true;
}

std::size_t EditorState::pump() {
  std::vector<HostValue> values;
  // Values are gathered first and applied once polling is over, so the model does not change
  // inside the poll callback.
  link_->poll_host([&](std::uint32_t row, float value) { values.push_back({row, value}); });
  for (const HostValue& value : values) apply_host_change(model, value);
  flush_engine();
  return values.size();
}

void EditorState::handle_host(const HostChange& change) {
  apply_host_change(model, change);
  flush_engine();
  // flush_engine does not forward events whose source is the host, so after a whole host state the
  // engine is given all the model's values in one load.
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
    // Sending these on would echo the host's own values back over the link.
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
  // Gesture begins and ends alone do not mark the preset as modified, nor do values sent while a
  // preset is loading.
  if (value_sent && !current.loading) current.modified = true;
  compact_log();
}

void EditorState::compact_log() {
  const std::array<log::Cursor, 2> cursors = {engine_cursor_, view_cursor};
  model.log().compact(cursors);
}

// Like redo, flushes straight away so that the engine hears the restored values without waiting
// for the next pump.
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
  // The editor source is what lets flush_engine forward these events; it would skip them under the
  // host source.
  model::Edit edit = model.edit(log::Source::editor);
  action(edit);
  flush_engine();
}

void EditorState::show_page(std::size_t group, std::uint16_t page) {
  const auto groups = layout_.page_groups;
  if (group >= groups.size()) {
    throw std::out_of_range("page group " + std::to_string(group) + " beyond the " +
                            std::to_string(groups.size()) + " groups");
  }
  if (page >= groups[group].pages.size()) {
    throw std::out_of_range("page group " + std::string(groups[group].name) + " has no page " +
                            std::to_string(page));
  }
  // Choosing the page already shown sends no event and causes no redraw.
  if (shown_pages_[group] == page) return;
  shown_pages_[group] = page;
  // The view clears this flag in sync, once it has passed the new pages to the compositor.
  pages_changed = true;
  link_->send(EngineEvent::make_shown(static_cast<std::uint16_t>(group), page));
}

// Preset keys are written only when they have something to say, so a missing key means unset. Each
// group's page is always written, for example "page.osc" with "2".
std::vector<UiPair> EditorState::ui_state() const {
  std::vector<UiPair> pairs;
  for (std::size_t g = 0; g < layout_.page_groups.size() && g < shown_pages_.size(); ++g) {
    pairs.emplace_back(std::string(PAGE_PREFIX) + std::string(layout_.page_groups[g].name),
                       decimal(shown_pages_[g]));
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
      // The bare prefix stands for the root of the user presets, and restore_place reads an empty
      // folder name the same way.
      value = std::string(USER_PREFIX);
    }
    pairs.emplace_back("preset.place", std::move(value));
  }
  if (current.modified) pairs.emplace_back("preset.modified", "1");
  return pairs;
}

// Clears the preset fields first, so a key missing from the pairs ends up unset. Page groups
// without a key stay on their current page, and unknown keys are ignored.
void EditorState::restore_ui_state(std::span<const UiPair> pairs) {
  current.name.reset();
  current.comment.reset();
  current.place.reset();
  current.modified = false;

  for (const auto& [key, value] : pairs) {
    if (key == "preset.name") {
      // The name comes from a host's project: it must pass the store's rules before a
      // save can use it as a file name. Its form is kept, so that a save in place reaches
      // the preset it was loaded from.
      auto name = ::quillframe::presets::checked_name(value);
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

// Leaves the place unset unless the text names something valid. A factory category must match a
// preset in current.factory, so set_presets has to run before a restore.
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
    if (auto name = ::quillframe::presets::checked_folder_name(folder)) {
      current.place = presets::UserFolder{std::move(*name)};
    }
  }
}

void EditorState::restore_page(std::string_view group_name, std::string_view value) {
  const auto group = layout_.page_group(group_name);
  const auto page = parse_page(value);
  // Saved text may not fit this layout. Testing the group and page here skips a bad pair, where
  // show_page would throw and stop the rest of the restore.
  if (group && page && *page < layout_.page_groups[*group].pages.size()) show_page(*group, *page);
}

void EditorState::set_presets(std::unique_ptr<::quillframe::presets::PresetStore> store,
                              std::span<const quillframe_model::preset::FactoryPreset> factory) {
  // The old store goes first, so a null argument leaves the state without a store.
  current.store.reset();
  if (store) current.store.emplace(std::move(store));
  current.factory.assign(factory.begin(), factory.end());
}

}  // namespace quillframe::editor
