#pragma once
// The host's import and export service. The host layer implements it over its native
// file dialogs and installs it into the editor state; the editor polls it on every view
// tick. Main thread only; nothing here blocks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quillframe-core/result.h"

namespace quillframe::presets {

// A finished import or export.
struct IoEvent {
  struct Imported {
    std::string text;  // the imported file's text
  };
  struct Exported {
    std::string file_name;  // the name written, without its folders
  };
  struct Failed {
    std::string message;
  };

  std::variant<Imported, Exported, Failed> value;
};

class PresetIo {
 public:
  virtual ~PresetIo() = default;

  // Starts an export of `bytes`, offering `file_name` as the name.
  virtual void export_(std::string_view file_name, std::string_view bytes) = 0;
  // Starts an import.
  virtual void import_() = 0;
  // A drop whose payload is not file paths; true when the service took it. Default false.
  virtual bool import_dropped(std::span<const std::uint32_t> payload);
  // Default false.
  virtual bool can_share() const;
  // Default: fails with "sharing isn't available here".
  virtual quillframe_core::Result<void> share(std::string_view preset_text);
  // The oldest finished import or export, if any.
  virtual std::optional<IoEvent> take_event() = 0;
};

}  // namespace quillframe::presets
