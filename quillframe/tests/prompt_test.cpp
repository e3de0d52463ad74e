/*
 * Checks both halves of what Prompt::make returns: the reply is moved into its one send, and the
 * prompt is polled with answer(), which hands a result out once. Either half may go first. A
 * counter in the dismiss callback shows when it runs: for a waiting prompt that is destroyed or
 * overwritten, not for an answered or moved-from one.
 */
#include "quillframe/prompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace {

using quillframe::prompt::Answer;
using quillframe::prompt::Answered;
using quillframe::prompt::Cancelled;
using quillframe::prompt::Pending;
using quillframe::prompt::Prompt;

// One reply sends one answer: a second would need a copy.
static_assert(!std::is_copy_constructible_v<quillframe::prompt::PromptReply>);

TEST(Prompt, TheFirstAnswerStandsAndDismissIsDroppedOnceAnswered) {
  int dismissed = 0;
  {
    auto [prompt, reply] = Prompt::make([&] { ++dismissed; });
    EXPECT_EQ(prompt.answer(), Answer(Pending{}));
    std::move(reply).send("Warm Pad");
    EXPECT_EQ(prompt.answer(), Answer(Answered{"Warm Pad"}));
    EXPECT_EQ(prompt.answer(), Answer(Pending{})) << "taking leaves the slot pending";
  }
  EXPECT_EQ(dismissed, 0) << "an answered prompt has gone by itself";

  // A null callback is accepted, and an empty reply reads as Cancelled, which differs from still
  // Pending.
  auto [prompt, reply] = Prompt::make(nullptr);
  std::move(reply).send(std::nullopt);
  EXPECT_EQ(prompt.answer(), Answer(Cancelled{}));
}

TEST(Prompt, DroppingAWaitingPromptDismissesItOnceAndALateReplyIsDropped) {
  int dismissed = 0;
  std::optional<quillframe::prompt::PromptReply> late;
  {
    auto made = Prompt::make([&] { ++dismissed; });
    // Kept outside the block so that the reply outlives its prompt.
    late.emplace(std::move(made.second));
    Prompt moved = std::move(made.first);  // the moved-from prompt dismisses nothing
  }
  EXPECT_EQ(dismissed, 1);
  EXPECT_NO_THROW(std::move(*late).send("too late"));

  auto [prompt, reply] = Prompt::make([&] { ++dismissed; });
  auto [other, other_reply] = Prompt::make(nullptr);
  prompt = std::move(other);  // replacing a waiting prompt dismisses it
  EXPECT_EQ(dismissed, 2);
}

}  // namespace
