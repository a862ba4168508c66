/*
 * Checks that copies of a Responder share one answer: only the first answer reaches the callback.
 * When the last copy goes away unanswered, the callback gets the error "dropped".
 */
#include <gtest/gtest.h>

#include "platform/command.h"

namespace {

using platform::CommandAnswer;
using platform::Responder;

TEST(Responder, AnswersOnceAndDroppedWhenTheLastCopyGoesUnanswered) {
    std::vector<std::string> answers;
    auto record = [&answers](const CommandAnswer& a) { answers.push_back(a.ok ? a.value.dump() : "error " + a.error); };
    {
        Responder answered(record);
        Responder copy = answered;
        copy.answer(CommandAnswer::success(1));
        // Ignored because the copy already answered; answered() being true here shows that copies
        // share their state.
        answered.answer(CommandAnswer::success(2));
        EXPECT_TRUE(answered.answered());
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"1"}));

    answers.clear();
    auto lost = std::make_unique<Responder>(record);
    {
        Responder held = *lost;
        lost.reset();
        EXPECT_TRUE(answers.empty());  // a copy still holds the call
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"error dropped"}));
}

}  // namespace
