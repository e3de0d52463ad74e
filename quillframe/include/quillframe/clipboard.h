#pragma once
// The system clipboard as the editor's text fields paste from it. The window installs one
// into the editor state (`EditorState::set_clipboard`); main thread only.

#include <optional>
#include <string>

namespace quillframe::clipboard {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; none when it holds none.
  virtual std::optional<std::string> text() = 0;
};

}  // namespace quillframe::clipboard
