#pragma once
// The render tool's output: a stereo WAV of 32-bit floats, written to a hidden temporary
// beside its target (.NAME.PID.N.tmp) that takes the target's name only once complete
// and flushed to disk. On any failure, or when dropped before `commit`, the temporary
// goes and a file already at the target stays as it was. Main thread; blocking I/O.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "quillframe-core/result.h"

namespace tools::wav {

class Writer {
 public:
  // The temporary, made beside `target` (whose folder must exist). Messages read
  // "cannot write {target}: {why}".
  static quillframe_core::Result<Writer> create(const std::filesystem::path& target, int rate);

  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();

  // Left and right samples, interleaved.
  quillframe_core::Result<void> write(const float* interleaved, std::size_t frames);
  // Completes the file and renames it onto the target.
  quillframe_core::Result<void> commit();

 private:
  struct File;
  explicit Writer(std::unique_ptr<File> file);
  quillframe_core::Error failure();

  std::unique_ptr<File> file_;
};

}  // namespace tools::wav
