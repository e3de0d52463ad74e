#pragma once
// The hand-off of a text field's editing to the host's native text prompt. The host's
// `TextPrompt::prompt` makes a `Prompt` and its `PromptReply` with `Prompt::make`, keeps
// the reply for the prompt's completion and returns the prompt to the field. The field
// looks at `answer` on each poll; the completion handler calls `PromptReply::send` once.
//
// The reply holds the answer slot weakly: an answer that arrives after the field (and
// its prompt) went is dropped, and only the first answer stands. Dropping a prompt that
// still waits takes the native prompt off the screen (its dismiss function), so closing a
// field never leaves a dialog behind.
//
// Main thread only: the native completion runs on it too. Taking or sending while the
// slot is in use throws the shared handle's in-use error.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "quillframe-core/shared.h"

namespace quillframe::prompt {

struct Pending {
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Answered {
  std::string text;
  friend bool operator==(const Answered&, const Answered&) = default;
};
using Answer = std::variant<Pending, Cancelled, Answered>;

class PromptReply;

class Prompt {
 public:
  // Takes the native prompt off the screen.
  using Dismiss = std::function<void()>;

  // A pending slot held by the prompt, and the reply that answers it.
  static std::pair<Prompt, PromptReply> make(Dismiss dismiss);

  Prompt(Prompt&& other) noexcept
      : slot_(std::move(other.slot_)), dismiss_(std::exchange(other.dismiss_, nullptr)) {}
  Prompt& operator=(Prompt&& other) noexcept;
  Prompt(const Prompt&) = delete;
  Prompt& operator=(const Prompt&) = delete;
  // Dismisses the native prompt while its dismiss function is still held.
  ~Prompt();

  // Takes the slot's state, leaving Pending. Once an answer is taken the dismiss function
  // is dropped uncalled: the native prompt has gone by itself.
  Answer answer();

 private:
  using Slot = quillframe_core::shared::Shared<Answer>;
  Prompt(std::shared_ptr<Slot> slot, Dismiss dismiss)
      : slot_(std::move(slot)), dismiss_(std::move(dismiss)) {}
  void dismiss_now();

  std::shared_ptr<Slot> slot_;  // null once moved from
  Dismiss dismiss_;             // empty once called or dropped
};

class PromptReply {
 public:
  PromptReply(PromptReply&&) noexcept = default;
  PromptReply& operator=(PromptReply&&) noexcept = default;
  PromptReply(const PromptReply&) = delete;
  PromptReply& operator=(const PromptReply&) = delete;

  // None: cancelled. Dropped when the prompt has gone or already holds an answer.
  void send(std::optional<std::string> answer) &&;

 private:
  friend class Prompt;
  explicit PromptReply(std::weak_ptr<quillframe_core::shared::Shared<Answer>> slot)
      : slot_(std::move(slot)) {}

  std::weak_ptr<quillframe_core::shared::Shared<Answer>> slot_;
};

}  // namespace quillframe::prompt
