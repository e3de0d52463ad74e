#pragma once
// The editor's copy of every parameter's plain value, and what happens to the values:
// the event log the editor reads to talk to the engine and to redraw, each row's gesture
// state, undo history grouped by user action, and requests that control bindings leave
// for the editor.
//
// Main thread only; it lives inside the editor state. Every change goes through an
// `Edit`, which carries the change's source. A row at or beyond the table is a
// programming error in every operation (throws std::out_of_range).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quillframe-core/function_ref.h"
#include "quillframe-model/log.h"
#include "quillframe-model/param.h"
#include "quillframe-model/undo.h"

namespace quillframe_model::model {

using log::Source;
using param::ParamSpec;

enum class GestureState : std::uint8_t { editor = 0, host = 1, replay = 2, idle = 3 };

struct Gesture {
  float begin = 0.0f;  // the value when the gesture began
  GestureState state = GestureState::idle;
};

enum class RequestKind : std::uint8_t {
  dropdown = 0,     // drop-down menu for `param` at `control`
  browse = 1,       // open the preset browser
  panel = 2,        // open the panel of `control`
  tab = 3,          // show the tab `control`
  step_preset = 4,  // `flag` 1 next, 0 previous
  save = 5,
  save_as = 6,
  init = 7,         // every parameter to its default
  random = 8,       // a random sound
  match_level = 9,  // set `param` so that meter pair `meter` reads `level` dB
};

// Left by a binding, handled in order by the editor. Fields a kind does not use are 0.
struct Request {
  RequestKind kind = RequestKind::dropdown;
  std::uint8_t flag = 0;
  std::uint16_t control = 0;
  std::uint32_t param = 0;
  float level = 0.0f;
  std::uint64_t meter = 0;
  friend bool operator==(const Request&, const Request&) = default;
};

class Edit;

class Model {
 public:
  // Values from each row's default (clamped); gestures idle; empty log, undo, requests.
  // The table must outlive the model.
  explicit Model(std::span<const ParamSpec> specs);

  std::size_t size() const { return values_.size(); }
  std::span<const ParamSpec> specs() const { return specs_; }
  std::span<const float> values() const { return values_; }
  float get(std::uint32_t row) const;
  float get_normalized(std::uint32_t row) const;
  const Gesture& gesture(std::uint32_t row) const;
  bool any_gesture_active() const;

  Edit edit(Source source);

  // Refused (false) while any gesture is active or when there is nothing to undo.
  bool undo();
  // Refused (false) while any gesture is active or when there is nothing to redo.
  bool redo();

  log::EventLog& log() { return log_; }
  const log::EventLog& log() const { return log_; }
  undo::UndoStack& undo_stack() { return undo_; }
  const undo::UndoStack& undo_stack() const { return undo_; }

  // After a whole state from the host: every active gesture begins again from its row's
  // new value, so its end does not record the host's change as the user's.
  void rebase_gestures();

  void push_request(const Request& request) { requests_.push_back(request); }
  std::span<const Request> requests() const { return requests_; }
  // The whole list, in order; the model keeps none.
  std::vector<Request> take_requests();

 private:
  friend class Edit;
  void check_row(std::uint32_t row) const;
  void replay(std::uint32_t row, float value);

  std::vector<float> values_;
  std::vector<Gesture> gestures_;
  log::EventLog log_;
  undo::UndoStack undo_;
  std::vector<Request> requests_;
  std::span<const ParamSpec> specs_;
};

// A short-lived handle for changing the model, carrying the source of the changes.
// Bindings get one with Source::editor, the host path makes one with Source::host,
// undo and redo use Source::replay.
class Edit {
 public:
  Edit(Model& model, Source source) : model_(model), source_(source) {}

  Source source() const { return source_; }
  const Model& model() const { return model_; }

  // Starts a gesture on an idle row, remembering its value; nothing when one is active.
  void begin(std::uint32_t row);
  // Clamps (and rounds discrete rows) and stores; logs a set event only when the bit
  // pattern changes. Non-finite values are ignored. No undo record.
  void set(std::uint32_t row, float value);
  // `ParamSpec::denormalize`, then `set`. Non-finite values are ignored.
  void set_normalized(std::uint32_t row, float normalized);
  // Ends an active gesture. A gesture the editor began leaves an undo record when the
  // value differs from where it began.
  void end(std::uint32_t row);
  // The row back to its default as one gesture (one undo step from the editor).
  void reset(std::uint32_t row);
  // Runs `action` with this edit; everything it ends becomes one undo group.
  void group(quillframe_core::FunctionRef<void(Edit&)> action);
  // Leaves a request for the editor (bindings that open panels, step presets, ...).
  void push_request(const Request& request) { model_.push_request(request); }
  // Ends every active gesture, in row order: for an editor that closes, is cancelled or
  // loses focus mid-gesture, so no gesture stays open.
  void end_all();

 private:
  Model& model_;
  Source source_;
};

}  // namespace quillframe_model::model
