#pragma once
// Undo and redo history, grouped by user action. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quillframe_model::undo {

struct Record {
  std::uint32_t index = 0;  // parameter row
  float old_value = 0.0f;
  float new_value = 0.0f;
  friend bool operator==(const Record&, const Record&) = default;
};

// The records of one user action, in the order they were made.
using Group = std::vector<Record>;

class UndoStack {
 public:
  // Most groups kept; the oldest go first.
  static constexpr std::size_t LIMIT = 100;

  // Groups nest: records go into one group from the outermost begin to its matching end,
  // so an action that runs another grouped action still makes one undo step.
  void begin_group();
  // Closes the outermost group: pushed when it has records, else dropped. Unmatched
  // ends are ignored.
  void end_group();
  // Clears the redo list; appends `group` as the newest; keeps the newest LIMIT.
  void push(Group group);
  // Into the open group when there is one, else as a group of its own.
  void add(const Record& record);
  // Forgets every group and the redo list; an open group stays open.
  void clear();

  // Moves the newest group onto the redo list and returns it; none when there is none.
  std::optional<Group> take_undo();
  // Moves the most recently undone group back as the newest (no limit needed: it came
  // from the history) and returns it; none when the redo list is empty.
  std::optional<Group> take_redo();

  std::size_t size() const { return groups_.size(); }
  std::size_t redo_size() const { return redo_.size(); }
  bool is_open() const { return depth_ > 0; }

 private:
  std::deque<Group> groups_;  // oldest first
  std::vector<Group> redo_;   // most recently undone last
  Group open_;
  int depth_ = 0;
};

}  // namespace quillframe_model::undo
