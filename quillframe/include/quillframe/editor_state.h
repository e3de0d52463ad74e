#pragma once
// The editor's model of one plug-in instance: the parameter model, the controller with
// one binding per faceplate control, the editor end of the link to the engine, the live
// telemetry mirror, the current-preset record, the theme, and the host services that the
// window installs.
//
// Main thread only, for the whole life of the instance (not only while a window is
// open). The CLAP adapter and the window reach it through one `StateHandle`
// (state_handle.h) and enter it only while it is free. Every change made from the editor
// side is flushed into the link (`flush_engine`), so the engine and the host see it at
// the next audio block. Host values come in through `pump` and `handle_host` and are
// never sent back.
//
// Contradictions between the compiled-in tables and the code (a binding short, a binding
// naming a row past the table, a binding that does not suit its control, an index past a
// table) throw std::logic_error or one of its kinds with a developer message. Stored UI
// pairs never throw: values that can't be used are ignored.
//
// Construction allocates (model, controller, the row-to-control index, the telemetry
// mirror); so do the setters, `describe`, `svg_id` and `ui_state`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillframe-bridge/link.h"
#include "quillframe-core/function_ref.h"
#include "quillframe-core/geom.h"
#include "quillframe-core/result.h"
#include "quillframe-core/layout.h"
#include "quillframe-model/binding.h"
#include "quillframe-model/controller.h"
#include "quillframe-model/log.h"
#include "quillframe-model/model.h"
#include "quillframe-model/param.h"
#include "quillframe-model/preset.h"
#include "quillframe/clipboard.h"
#include "quillframe/editor_widget.h"
#include "quillframe/host_change.h"
#include "quillframe/live.h"
#include "quillframe/panel.h"
#include "quillframe/preset_io.h"
#include "quillframe/preset_session.h"
#include "quillframe/presets.h"
#include "quillframe/random.h"
#include "quillframe/text_prompt.h"
#include "quillframe/theme.h"

namespace quillframe::editor {

// A (key, value) text pair of the editor's part of the saved state.
using UiPair = std::pair<std::string, std::string>;

using quillframe_core::layout::ControlId;

class EditorState;

// How long the editor works on an import between two timer ticks.
inline constexpr std::chrono::milliseconds IMPORT_STEP{25};

// Builds the panel a control opens when its binding asks for its panel.
using PanelOpener = std::function<std::unique_ptr<panel::Panel>(EditorState&)>;
// Builds the editor widget that draws a control instead of the drawing core's widget.
using WidgetBuilder = std::function<std::unique_ptr<widget::EditorWidget>(EditorState&)>;

class EditorState {
 public:
  // The model over `params` (every row at its default), the controller over `bindings`
  // (exactly one per control of `layout`, in control order), each control's binding
  // checked against the table and attached in layout order, the engine told that each
  // page group shows page 0. `layout` and `params` must outlive the state; `link` must
  // not be null (std::invalid_argument). A wrong binding count throws std::logic_error
  // "one binding per control is required"; a binding naming a row past the table or
  // refusing its control throws std::logic_error "control \"<svg id>\" <why>"; 65536
  // page groups or more throw std::length_error "page groups fit u16".
  EditorState(const quillframe_core::layout::Layout& layout,
              std::span<const quillframe_model::param::ParamSpec> params,
              std::vector<std::unique_ptr<quillframe_model::binding::Binding>> bindings,
              std::unique_ptr<quillframe_bridge::link::EngineLink> link);

  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;
  ~EditorState();

  // Setup, by the product's assembly.

  // The control's panel opener or widget builder, replacing an earlier one of the same
  // control (the list keeps the order of registration).
  void set_panel(ControlId control, PanelOpener opener);
  void set_widget(ControlId control, WidgetBuilder builder);
  // Replaces (and drops) any earlier random sound builder.
  void set_randomiser(presets::Randomiser randomiser);
  // A meter control's new signal source; its ballistics start again from silence. A
  // control without a meter entry throws std::logic_error "control ControlId(n) is not a
  // meter".
  void set_meter_source(ControlId control, live::MeterSource source);

  // Host side.

  // Applies every value the host published since the last call as a host change, then
  // flushes. Returns how many values it applied.
  std::size_t pump();
  // Applies the change as a host change and flushes. After a whole state, hands all the
  // model's values to the link as one load and sets `sent`.
  void handle_host(const HostChange& change);
  // The shown page of each group ("page.<group>"), then "preset.name",
  // "preset.comment", "preset.place" and "preset.modified" where they apply.
  std::vector<UiPair> ui_state() const;
  // Forgets the preset's name, comment, place and modified flag, then applies the pairs
  // in order; unknown keys and unusable values are ignored.
  void restore_ui_state(std::span<const UiPair> pairs);
  // Wraps the user store into a new shared handle (dropping any earlier one; a null
  // store leaves none) and keeps a copy of the factory list, whose texts must outlive
  // the state.
  void set_presets(std::unique_ptr<::quillframe::presets::PresetStore> store,
                   std::span<const quillframe_model::preset::FactoryPreset> factory);
  // True when messages went to the link, or a whole state was loaded, since the last
  // take: the host should be asked to flush its parameters. Clears it.
  bool take_sent() { return std::exchange(sent_, false); }
  bool sent() const { return sent_; }

  // Window side: each installs a shared service, releasing the one installed before.

  void set_clipboard(std::shared_ptr<clipboard::Clipboard> service);
  void set_preset_io(std::shared_ptr<::quillframe::presets::PresetIo> service);
  void set_text_prompt(std::shared_ptr<prompt::TextPrompt> service);

  // Editor side.

  // Sends the model's events since the last flush that did not come from the host as
  // value and gesture messages; the first value sent marks the preset modified unless
  // a preset is being loaded.
  void flush_engine();
  // Drops the logged events that both `flush_engine` and the view have read.
  void compact_log();
  // The model's undo or redo, then a flush in every case. False while a gesture is open
  // or with nothing to undo or redo.
  bool undo();
  bool redo();
  // Runs `action` over an edit of the model with the editor as source, then flushes.
  void edit(quillframe_core::FunctionRef<void(quillframe_model::model::Edit&)> action);
  // The Random command's seed: drawn from `current.random_state`, which moves on; with
  // the product's `current.seed_category` hook a seed repeating the last category is
  // drawn again at even odds, and the final seed's category is recorded
  // (quillframe/random.h, draw_seed).
  ::quillframe::random::Seed randomise_preset();

  // Preset actions (editor_presets.cpp). Every failure comes back as text and leaves the
  // values, name and place as they were.

  // The user store as a new handle over the same store, and the factory list: for the
  // save dialog. None without a store.
  std::optional<presets::PresetSetup> preset_setup() const;
  // Every row to its default; no name, no place.
  void init_preset();
  // One value per row from the preset (`Preset::values_for`). After the preset-load
  // notice, the rows whose value changes (bit for bit) are set as one undo group, so an
  // identical preset sends only the notice and leaves the history alone. The name
  // becomes the preset's, the comment its comment, `modified` clears; the place stays.
  void load_preset(const quillframe_model::preset::Preset& preset);
  // Loads the next (or previous) entry of the step list: the factory presets in their
  // order, then the user presets folder by folder. None when it loaded; else the
  // message: "No presets yet", "“X” has gone", "“X”: <why it does not parse>".
  std::optional<std::string> step_preset(bool forward);
  // Shows `text` in the preset field until the view expires it.
  void flash_preset(std::string_view text);
  // Every row's current value, the product's identity and the current comment.
  quillframe_model::preset::Preset capture_preset(std::string name) const;
  // The current name ("Init" without one) and the current sound as preset text.
  std::pair<std::string, std::string> current_preset_text() const;
  // Writes the current sound into the user store as (folder, name); on success it
  // becomes the current preset there. A store error comes back unchanged; without a
  // store, "no presets".
  quillframe_core::Result<void> write_user_preset(std::string_view name,
                                                  std::optional<std::string_view> folder);
  // Writes over the current user preset, or answers that a name is needed (no place, a
  // factory place, no name).
  quillframe_core::Result<presets::SaveInPlace> save_preset_in_place();
  // Parses, checks the product and version, loads with no place; the preset's name.
  quillframe_core::Result<std::string> import_preset_text(std::string_view text);
  // Imports a preset or a preset library and reports the outcome as the status message.
  // A library runs in steps (`step_import`); the first step runs here, so a small one is
  // done on return.
  void import_and_flash(std::string text);
  // Imports the files in order, as `import_and_flash` does with each file's text, and
  // reports them all at the end ("Imported 2 of 3 files; “F”: <why>"). Queued behind an
  // import that is still running. The first step works until `until`.
  void import_files(std::vector<std::filesystem::path> files,
                    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + IMPORT_STEP);
  // Works on the running import until `until` (at least one preset or file) and shows its
  // progress ("Importing 2,300 of 10,000…") or, once done, its outcome. False when no
  // import is left running.
  bool step_import(std::chrono::steady_clock::time_point until);
  bool importing() const { return import_ != nullptr; }
  // Loads the random sound of `seed`: the product's randomiser, else generic values.
  // The comment names the seed; no place; the random category is the sound's.
  void randomise_preset_seeded(::quillframe::random::Seed seed);
  // Shows `page` of page group `group` and tells the engine; nothing when it is already
  // shown. A group or page past its table throws std::out_of_range.
  void show_page(std::size_t group, std::uint16_t page);
  // The control's tooltip: its binding's own text; else the current comment for the
  // preset control; else "<first row's name>  <its value as text>"; else none.
  std::optional<std::string> describe(ControlId control) const;
  // Sets `row` so that engine meter pair `pair` would read `target_db` at the current
  // level, as one editor gesture. False (and nothing done) for a pair past 3, a level
  // that is NaN or at most 0.001, or a row past the table.
  bool match_level(std::uint32_t pair, std::uint32_t row, float target_db);
  // "radio.<group>.<position>" for a radio, else "<kind>.<name>": the control in
  // developer messages. A control past the layout throws std::out_of_range.
  std::string svg_id(ControlId control) const;

  const quillframe_core::layout::Layout& layout() const { return layout_; }
  std::span<const quillframe_model::param::ParamSpec> params() const { return model.specs(); }
  // One entry per page group of the layout.
  std::span<const std::uint16_t> shown_pages() const { return shown_pages_; }
  // The controls whose binding names each row, in control order; one list per row.
  std::span<const std::vector<ControlId>> controls_of_param() const { return controls_of_param_; }
  std::span<const std::pair<ControlId, PanelOpener>> panel_openers() const { return panel_openers_; }
  std::span<const std::pair<ControlId, WidgetBuilder>> widget_builders() const {
    return widget_builders_;
  }
  // The control's panel opener, or null.
  const PanelOpener* panel_opener(ControlId control) const;
  const std::shared_ptr<clipboard::Clipboard>& clipboard() const { return clipboard_; }
  quillframe_bridge::link::EngineLink& link() { return *link_; }

  presets::PresetSession current;
  live::Live live;
  quillframe_model::model::Model model;
  quillframe_model::controller::Controller controller;
  // Where the editor view has read the model's event log to; only the view moves it.
  // Events stay in the log until both the view and `flush_engine` have read them.
  quillframe_model::log::Cursor view_cursor = 0;
  // What the framework's panels, fields and tooltips paint with; the product may change it.
  theme::Theme theme = theme::DEFAULTS;
  // Editor time in ms of the latest view tick or window event; editor widgets time their
  // animations by it.
  double now = 0.0;
  // The pointer in faceplate points while it is inside the editor view.
  std::optional<quillframe_core::geom::Point> pointer;
  // Set when a shown page changes; the view clears it once it has caught up.
  bool pages_changed = false;

 private:
  void attach_all();
  void restore_place(std::string_view value);
  void restore_page(std::string_view group_name, std::string_view value);
  struct ImportBatch;
  void finish_import_item(ImportBatch& batch);
  // The units of an import's work: the next item begun, a piece of its file read, its
  // whole text taken (a library's run begun, or a preset loaded).
  void start_import_item(ImportBatch& batch);
  void read_import_item(ImportBatch& batch);
  void take_import_text(ImportBatch& batch, std::string text);

  std::unique_ptr<ImportBatch> import_;

  quillframe_core::layout::Layout layout_;
  std::vector<std::vector<ControlId>> controls_of_param_;
  std::vector<std::pair<ControlId, PanelOpener>> panel_openers_;
  std::vector<std::pair<ControlId, WidgetBuilder>> widget_builders_;
  std::vector<std::uint16_t> shown_pages_;
  std::unique_ptr<quillframe_bridge::link::EngineLink> link_;
  std::shared_ptr<clipboard::Clipboard> clipboard_;
  quillframe_model::log::Cursor engine_cursor_ = 0;
  bool sent_ = false;
};

}  // namespace quillframe::editor
