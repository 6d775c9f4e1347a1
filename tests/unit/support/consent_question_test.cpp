/*
 * Checks which support states still put a question to the user, and in what words. askedBy builds
 * a state with one pending approval, waitingQuestion returns it while it can be answered, and
 * consentQuestionText makes the sentence that the loop compares.
 */
#include "support/consent_question.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

constexpr std::uint64_t kNow = 1'800'000'000'000;

// Only the stage, the expiry and the stopping flag vary. The sentence takes its verb from the
// stage, not from the scopes, which stay {"view"} even when control is asked.
MaydayState askedBy(std::string stage, std::uint64_t expiresAt, bool stopping = false) {
  MaydayState state;
  state.pendingApproval =
      MaydayPendingApproval{.requestId = "0f8fad5b-d9cb-469f-a165-70867728950e",
                            .approvalNonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ",
                            .stage = std::move(stage),
                            .helperEmail = "helper@example.org",
                            .helperVerified = true,
                            .scopes = {"view"},
                            .expiresAt = expiresAt,
                            .generation = 1};
  state.stopping = stopping;
  return state;
}

TEST(ConsentQuestion, IsTheApprovalStillOpenToAnAnswer) {
  struct Case {
    const char* what;
    MaydayState state;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"nothing asked", MaydayState{}, std::nullopt},
      {"asked to view", askedBy("view", kNow + 1), "helper@example.org asks to view this PC"},
      {"asked to control", askedBy("control", kNow + 60'000), "helper@example.org asks to control this PC"},
      {"expired at this moment", askedBy("view", kNow), std::nullopt},
      {"while support stops", askedBy("view", kNow + 60'000, true), std::nullopt},
  };
  for (const auto& c : cases) {
    // The moment of expiry is already too late: kNow + 1 still gives a question, kNow does not.
    const auto question = waitingQuestion(c.state, kNow);
    EXPECT_EQ(question ? std::optional(consentQuestionText(*question)) : std::nullopt, c.text) << c.what;
  }
}

}  // namespace
}  // namespace hx
