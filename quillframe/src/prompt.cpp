/*
 * Links a question to its answer through one shared slot. The Prompt owns the slot and the
 * PromptReply holds it weakly, so an answer sent after the prompt has gone is dropped.
 */
#include "quillframe/prompt.h"

namespace quillframe::prompt {

std::pair<Prompt, PromptReply> Prompt::make(Dismiss dismiss) {
  auto slot = std::make_shared<Slot>(quillframe_core::shared::make<Answer>("the prompt's answer"));
  PromptReply reply{std::weak_ptr<Slot>(slot)};
  return {Prompt(std::move(slot), std::move(dismiss)), std::move(reply)};
}

Prompt& Prompt::operator=(Prompt&& other) noexcept {
  if (this != &other) {
    dismiss_now();
    slot_ = std::move(other.slot_);
    dismiss_ = std::exchange(other.dismiss_, nullptr);
  }
  return *this;
}

Prompt::~Prompt() { dismiss_now(); }

void Prompt::dismiss_now() {
  if (auto dismiss = std::exchange(dismiss_, nullptr)) dismiss();
}

Answer Prompt::answer() {
  Answer taken = std::exchange(*slot_->change(), Pending{});
  // A final answer ends the prompt, so the destructor must no longer call dismiss.
  if (!std::holds_alternative<Pending>(taken)) dismiss_ = nullptr;
  return taken;
}

void PromptReply::send(std::optional<std::string> answer) && {
  const auto slot = slot_.lock();
  slot_.reset();
  if (!slot) return;
  const auto value = slot->change();
  // An answer still waiting to be taken isn't overwritten by a later one.
  if (!std::holds_alternative<Pending>(*value)) return;
  if (answer) {
    *value = Answered{std::move(*answer)};
  } else {
    *value = Cancelled{};
  }
}

}  // namespace quillframe::prompt
