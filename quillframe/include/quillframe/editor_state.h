#pragma once
// The editor's model of one plug-in instance: the parameter model, the editor end of the
// link to the engine, the current-preset record and the shown pages.
//
// Main thread only, for the whole life of the instance (not only while a window is
// open). The CLAP adapter and the window reach it through one `StateHandle`
// (state_handle.h) and enter it only while it is free. Every change made from the editor
// side is flushed into the link (`flush_engine`), so the engine and the host see it at
// the next audio block. Host values come in through `pump` and `handle_host` and are
// never sent back.
//
// Developer faults (tables that contradict the code, an index past a table) throw
// std::logic_error or one of its kinds. Stored UI pairs never throw: values that can't be
// used are ignored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillframe-bridge/link.h"
#include "quillframe-core/function_ref.h"
#include "quillframe-model/log.h"
#include "quillframe-model/model.h"
#include "quillframe-model/param.h"
#include "quillframe-model/preset.h"
#include "quillframe/host_change.h"
#include "quillframe/preset_session.h"
#include "quillframe/presets.h"

namespace quillframe::editor {

// A page group of the faceplate: pages shown one at a time in one region, switched by
// tabs. The editor state needs only each group's name and page count.
struct PageGroup {
  std::string name;  // unique among the groups; stored UI pairs name the group by it
  std::size_t pages = 0;
};

// A (key, value) text pair of the editor's part of the saved state.
using UiPair = std::pair<std::string, std::string>;

class EditorState {
 public:
  // Every row at its default; the engine is told that each page group shows page 0.
  // `params` must outlive the state; `link` must not be null; more than 65536 page
  // groups throw std::length_error.
  EditorState(std::span<const quillframe_model::param::ParamSpec> params,
              std::unique_ptr<quillframe_bridge::link::EngineLink> link,
              std::vector<PageGroup> page_groups);

  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  // Host side.

  // Applies every value the host published since the last call as a host change, then
  // flushes. Returns how many values it applied.
  std::size_t pump();
  // Applies the change as a host change and flushes. After a whole state, hands all the
  // model's values to the link as one load and sets the params-changed flag.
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

  // Editor side.

  // Sends the model's events since the last flush that did not come from the host as
  // value and gesture messages; the first value sent marks the preset modified unless
  // a preset is being loaded.
  void flush_engine();
  // The model's undo or redo, then a flush in every case. False while a gesture is open
  // or with nothing to undo or redo.
  bool undo();
  bool redo();
  // Runs `action` over an edit of the model with the editor as source, then flushes.
  void edit(quillframe_core::FunctionRef<void(quillframe_model::model::Edit&)> action);
  // Shows `page` of page group `group` and tells the engine; nothing when it is already
  // shown. A group or page past its table throws std::out_of_range.
  void show_page(std::size_t group, std::uint16_t page);

  std::span<const PageGroup> page_groups() const { return page_groups_; }
  // One entry per page group.
  std::span<const std::uint16_t> shown_pages() const { return shown_pages_; }
  quillframe_bridge::link::EngineLink& link() { return *link_; }

  presets::PresetSession current;
  quillframe_model::model::Model model;
  // Where the editor view has read the model's event log to; only the view moves it.
  // Events stay in the log until both the view and `flush_engine` have read them.
  quillframe_model::log::Cursor view_cursor = 0;
  // Set when a shown page changes; the view clears it once it has caught up.
  bool pages_changed = false;

 private:
  std::optional<std::uint16_t> page_group(std::string_view name) const;
  void restore_place(std::string_view value);
  void restore_page(std::string_view group_name, std::string_view value);

  std::vector<PageGroup> page_groups_;
  std::vector<std::uint16_t> shown_pages_;
  std::unique_ptr<quillframe_bridge::link::EngineLink> link_;
  quillframe_model::log::Cursor engine_cursor_ = 0;
  bool sent_ = false;
};

}  // namespace quillframe::editor
