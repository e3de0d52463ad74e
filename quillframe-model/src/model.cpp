/*
 * Holds the parameter values and is changed through Edit, which logs each real change and tracks
 * one gesture per row. A gesture remembers the value it began with; when one begun by the editor
 * ends on a different value, that pair becomes an undo record. Undo and redo write recorded values
 * back through the same path under the replay source, so they are logged like other changes but
 * record nothing new.
 */
#include "quillframe-model/model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillframe_model::model {

namespace {

// Compares bit patterns, so 0 and -0 count as a change, while identical not-a-number values do
// not.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Undo groups close even when the action stops with a programming error.
struct GroupScope {
  explicit GroupScope(undo::UndoStack& stack) : stack(stack) { stack.begin_group(); }
  ~GroupScope() { stack.end_group(); }
  GroupScope(const GroupScope&) = delete;
  GroupScope& operator=(const GroupScope&) = delete;
  undo::UndoStack& stack;
};

}  // namespace

Model::Model(std::span<const ParamSpec> specs) : gestures_(specs.size()), specs_(specs) {
  values_.reserve(specs.size());
  for (const ParamSpec& spec : specs) values_.push_back(spec.clamp(spec.default_value));
}

void Model::check_row(std::uint32_t row) const {
  if (row >= values_.size()) {
    throw std::out_of_range("parameter row " + std::to_string(row) + " beyond the table of " +
                            std::to_string(values_.size()) + " rows");
  }
}

float Model::get(std::uint32_t row) const {
  check_row(row);
  return values_[row];
}

float Model::get_normalized(std::uint32_t row) const {
  check_row(row);
  return specs_[row].normalize(values_[row]);
}

const Gesture& Model::gesture(std::uint32_t row) const {
  check_row(row);
  return gestures_[row];
}

bool Model::any_gesture_active() const {
  return std::any_of(gestures_.begin(), gestures_.end(),
                     [](const Gesture& g) { return g.state != GestureState::idle; });
}

Edit Model::edit(Source source) { return Edit(*this, source); }

void Model::replay(std::uint32_t row, float value) {
  Edit edit(*this, Source::replay);
  // Begun as replay, so the end below adds no undo record, which would clear the redo list.
  edit.begin(row);
  edit.set(row, value);
  edit.end(row);
}

bool Model::undo() {
  // Replaying into a row with an open gesture would not begin a new one, and its end would close
  // the gesture in progress.
  if (any_gesture_active()) return false;
  const auto group = undo_.take_undo();
  if (!group) return false;
  // Newest first: if one group moved a row from 0 to 0.3 and then to 0.7, going backwards ends at
  // 0, while going forwards would stop at 0.3.
  for (auto it = group->rbegin(); it != group->rend(); ++it) replay(it->index, it->old_value);
  return true;
}

bool Model::redo() {
  if (any_gesture_active()) return false;
  const auto group = undo_.take_redo();
  if (!group) return false;
  for (const undo::Record& record : *group) replay(record.index, record.new_value);
  return true;
}

void Model::rebase_gestures() {
  for (std::size_t row = 0; row < gestures_.size(); ++row) {
    if (gestures_[row].state != GestureState::idle) gestures_[row].begin = values_[row];
  }
}

std::vector<Request> Model::take_requests() { return std::exchange(requests_, {}); }

void Edit::begin(std::uint32_t row) {
  model_.check_row(row);
  Gesture& gesture = model_.gestures_[row];
  // A repeated begin keeps the first start value, so nested begins still undo to where the gesture
  // started.
  if (gesture.state != GestureState::idle) return;
  gesture.begin = model_.values_[row];
  // The cast needs each source to share its number with the matching gesture state, and none to
  // equal idle.
  gesture.state = static_cast<GestureState>(source_);
  model_.log_.push({log::EventKind::begin, source_, row, 0.0f});
}

void Edit::set(std::uint32_t row, float value) {
  model_.check_row(row);
  if (!std::isfinite(value)) return;
  const float v = model_.specs_[row].clamp(value);
  // Compared after clamping, so pushing against the end of the range logs nothing.
  if (same_bits(v, model_.values_[row])) return;
  model_.values_[row] = v;
  model_.log_.push({log::EventKind::set, source_, row, v});
}

void Edit::set_normalized(std::uint32_t row, float normalized) {
  model_.check_row(row);
  // Checked before converting, because denormalize turns not-a-number and infinities into ends of
  // the range, which set would then accept.
  if (!std::isfinite(normalized)) return;
  set(row, model_.specs_[row].denormalize(normalized));
}

void Edit::end(std::uint32_t row) {
  model_.check_row(row);
  Gesture& gesture = model_.gestures_[row];
  if (gesture.state == GestureState::idle) return;
  const GestureState began_by = std::exchange(gesture.state, GestureState::idle);
  model_.log_.push({log::EventKind::end, source_, row, 0.0f});
  const float now = model_.values_[row];
  // What counts is who began the gesture, not who ends it.
  if (began_by == GestureState::editor && !same_bits(now, gesture.begin)) {
    model_.undo_.add({row, gesture.begin, now});
  }
}

void Edit::reset(std::uint32_t row) {
  model_.check_row(row);
  // On a row already in a gesture this begin does nothing, and the end below closes that gesture,
  // recording from its original start.
  begin(row);
  set(row, model_.specs_[row].default_value);
  end(row);
}

void Edit::group(quillframe_core::FunctionRef<void(Edit&)> action) {
  GroupScope scope(model_.undo_);
  action(*this);
}

void Edit::end_all() {
  // Idle rows are skipped inside end.
  for (std::uint32_t row = 0; row < model_.gestures_.size(); ++row) end(row);
}

}  // namespace quillframe_model::model
