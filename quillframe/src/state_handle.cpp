/*
 * Guards one shared EditorState: a change is granted when the state isn't in use, a read when no
 * change is under way, and a refusal returns nullopt instead of waiting.
 */
#include "quillframe/state_handle.h"

#include <stdexcept>

namespace quillframe::editor {

StateHandle::StateHandle(std::unique_ptr<EditorState> state) : block_(std::make_shared<Block>()) {
  if (!state) throw std::invalid_argument("a state handle needs a state");
  block_->state = std::move(state);
}

std::optional<StateHandle::ChangeGuard> StateHandle::try_change() const {
  if (in_use()) return std::nullopt;
  return ChangeGuard(block_);
}

std::optional<StateHandle::ReadGuard> StateHandle::try_read() const {
  if (changing()) return std::nullopt;
  return ReadGuard(block_);
}

}  // namespace quillframe::editor
