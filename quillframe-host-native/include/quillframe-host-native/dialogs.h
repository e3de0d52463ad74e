#pragma once
// Import and export through the desktop's file dialogs: `zenity --file-selection`, else
// kdialog, started as a child process with an argument vector (never a shell) and polled
// without blocking from `take_event`. One dialog at a time: a request while one is open
// is dropped. Exit status 1 is a cancel and gives no event.
//
// An export writes a temporary file beside the chosen path, syncs it and renames it over
// the target, so any failure keeps the old file. Destroying the service kills and reaps
// a dialog still open. Main thread only.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillframe-core/result.h"
#include "quillframe/preset_io.h"

namespace quillframe_host_native::dialogs {

using quillframe::presets::IoEvent;

// Writes `bytes` to `target` through a synced temporary beside it; the old file stays on
// any failure. The message is the system's error text.
quillframe_core::Result<void> write_replacing(const std::filesystem::path& target,
                                              std::string_view bytes);

class NativePresetIo final : public quillframe::presets::PresetIo {
 public:
  // `parent_window`: the editor's X window, which the dialogs attach to.
  explicit NativePresetIo(std::optional<std::uint32_t> parent_window = std::nullopt)
      : parent_(parent_window) {}
  ~NativePresetIo() override;
  NativePresetIo(const NativePresetIo&) = delete;
  NativePresetIo& operator=(const NativePresetIo&) = delete;

  void export_(std::string_view file_name, std::string_view bytes) override;
  void import_() override;
  std::optional<IoEvent> take_event() override;

  bool dialog_open() const { return pending_.has_value(); }

 private:
  struct Pending {
    bool export_ = false;
    std::string bytes;  // to write, for an export
    pid_t pid = -1;
    int output = -1;     // the dialog's standard output, non-blocking
    std::string answer;  // read so far
  };

  void start(bool is_export, std::string_view file_name, std::string_view bytes);
  void poll();
  void finish(Pending& done, int status);

  std::optional<std::uint32_t> parent_;
  std::optional<Pending> pending_;
  std::deque<IoEvent> events_;
};

}  // namespace quillframe_host_native::dialogs
