#pragma once
// The host's native text prompt, through which a text field hands its editing over to the
// host when one is installed (`EditorState::set_text_prompt`). The answer comes later
// through the returned `Prompt` (the text field's hand-off record); dropping that
// `Prompt` dismisses the question. Main thread only; `prompt` never blocks.

#include <string_view>

namespace quillframe::prompt {

class Prompt;

class TextPrompt {
 public:
  virtual ~TextPrompt() = default;
  // Shows `message` with `initial` as the text to edit.
  virtual Prompt prompt(std::string_view message, std::string_view initial) = 0;
};

}  // namespace quillframe::prompt
