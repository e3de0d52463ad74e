/*
 * Keeps undo and redo as two stacks of groups, where records added between begin_group and its
 * matching end_group form one step and a record added outside is a step alone. Taking a step moves
 * it to the other stack and returns a copy.
 */
#include "quillframe-model/undo.h"

#include <utility>

namespace quillframe_model::undo {

void UndoStack::begin_group() {
  if (depth_++ == 0) open_.clear();
}

void UndoStack::end_group() {
  // Only the outermost end closes the group; an unmatched end does nothing.
  if (depth_ == 0 || --depth_ > 0) return;
  if (!open_.empty()) push(std::exchange(open_, {}));
}

void UndoStack::push(Group group) {
  // A new step ends the redo path.
  redo_.clear();
  groups_.push_back(std::move(group));
  while (groups_.size() > LIMIT) groups_.pop_front();
}

void UndoStack::add(const Record& record) {
  if (depth_ > 0) {
    open_.push_back(record);
  } else {
    push(Group{record});
  }
}

void UndoStack::clear() {
  groups_.clear();
  redo_.clear();
}

std::optional<Group> UndoStack::take_undo() {
  if (groups_.empty()) return std::nullopt;
  redo_.push_back(std::move(groups_.back()));
  groups_.pop_back();
  return redo_.back();
}

std::optional<Group> UndoStack::take_redo() {
  if (redo_.empty()) return std::nullopt;
  groups_.push_back(std::move(redo_.back()));
  redo_.pop_back();
  return groups_.back();
}

}  // namespace quillframe_model::undo
