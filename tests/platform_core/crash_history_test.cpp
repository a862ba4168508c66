/*
 * Tests CrashHistory, which records crash times in milliseconds and counts the crashes that came
 * close together. From that count it derives a back-off and a loop flag, and it round-trips
 * through comma-separated text.
 */
#include "platform/crash_history.h"

#include <gtest/gtest.h>

namespace {

using platform::CrashHistory;

// Crashes at 10000 and 14000 are two in a row with a 1000 ms back-off. After the reset, three more
// make four in a row, which sets loop and gives a 4000 ms back-off.
TEST(CrashHistory, CountsCrashesInARowAndBacksOff) {
    CrashHistory h;
    h.crashed(10'000);
    EXPECT_EQ(h.in_a_row(), 1u);
    EXPECT_EQ(h.back_off_ms(), 0u);
    h.crashed(14'000);
    EXPECT_EQ(h.back_off_ms(), 1000u);
    // A quiet while starts the count again.
    h.crashed(14'000 + CrashHistory::kInARowMs);
    EXPECT_EQ(h.in_a_row(), 1u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(h.loop());
        h.crashed(20'000 + i * 100);
    }
    EXPECT_TRUE(h.loop());
    EXPECT_EQ(h.back_off_ms(), 4000u);
}

// A non-numeric entry makes the whole text read as no crashes. A trailing comma still yields one
// crash, and only the last run in a row survives the round trip.
TEST(CrashHistory, IsCarriedAsText) {
    CrashHistory h;
    h.crashed(5);
    h.crashed(900);
    EXPECT_EQ(h.text(), "5,900");
    EXPECT_EQ(CrashHistory::from_text("5,900").text(), "5,900");
    EXPECT_EQ(CrashHistory::from_text("").in_a_row(), 0u);
    EXPECT_EQ(CrashHistory::from_text("5,x").in_a_row(), 0u);
    EXPECT_EQ(CrashHistory::from_text("5,").in_a_row(), 1u);
    // Only the last run in a row counts.
    EXPECT_EQ(CrashHistory::from_text("1,100000,100001").text(), "100000,100001");
}

}  // namespace
