#pragma once
// A host text prompt for tests: records each question and keeps its reply for the test
// to answer, counting dismissals.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillframe/prompt.h"
#include "quillframe/text_prompt.h"

namespace quillframe_test {

class FakePrompt final : public quillframe::prompt::TextPrompt {
 public:
  struct Asked {
    std::string message;
    std::string initial;
  };

  quillframe::prompt::Prompt prompt(std::string_view message, std::string_view initial) override {
    asked.push_back({std::string(message), std::string(initial)});
    auto [prompt, reply] = quillframe::prompt::Prompt::make([this] { ++dismissed; });
    replies.emplace_back(std::move(reply));
    return std::move(prompt);
  }

  // Answers the latest question.
  void answer(std::optional<std::string> text) {
    auto reply = std::move(replies.back());
    replies.pop_back();
    std::move(reply).send(std::move(text));
  }

  std::vector<Asked> asked;
  std::vector<quillframe::prompt::PromptReply> replies;
  int dismissed = 0;
};

}  // namespace quillframe_test
