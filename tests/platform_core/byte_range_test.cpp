/*
 * Checks pick_byte_range against Range header texts and body sizes. show turns each result into
 * "whole", "416" or "first-last", so one table can list header and expected outcome side by side.
 */
#include "platform/byte_range.h"

#include <gtest/gtest.h>

#include <string>

using platform::ByteRange;
using platform::pick_byte_range;

namespace {

// Any kind other than whole and unsatisfiable is printed as its inclusive first and last offsets.
std::string show(const ByteRange& r) {
    switch (r.kind) {
    case ByteRange::Kind::whole: return "whole";
    case ByteRange::Kind::unsatisfiable: return "416";
    default: return std::to_string(r.first) + "-" + std::to_string(r.last);
    }
}

}  // namespace

// For a 1000-byte body, a suffix -100 gives 900-999 and an end past 999 is clamped, so 990-5000
// gives 990-999. A start at 1000 or beyond is unsatisfiable, even when it is written past 2^64.
TEST(ByteRange, OneRangeAtMostOfABodyOf1000Bytes) {
    // Between "0-" and "0-", 15000 commas still make a list of several ranges, and several ranges
    // give the whole body.
    const std::string many(15000, ',');
    const struct {
        std::string header;
        const char* want;
    } cases[] = {
        {"", "whole"},
        {"bytes=0-99", "0-99"},
        {"Bytes = 10-", "10-999"},
        {"bytes=990-5000", "990-999"},
        {"bytes=-100", "900-999"},
        {"bytes=-5000", "0-999"},
        {"bytes=, 5-6 ,", "5-6"},
        {"bytes=1000-", "416"},
        {"bytes=-0", "416"},
        // Several ranges: the whole body, never a multipart answer.
        {"bytes=0-,0-", "whole"},
        {"bytes=0-0,2-2", "whole"},
        {"bytes=0-" + many + "0-", "whole"},
        // Not a valid range: the header counts for nothing.
        {"bytes=5-4", "whole"},
        {"bytes=a-b", "whole"},
        {"bytes=1-2-3", "whole"},
        {"bytes=-", "whole"},
        {"bytes=,", "whole"},
        {"items=0-1", "whole"},
        {"bytes0-1", "whole"},
        {"bytes=+1-2", "whole"},
        // Near and past 2^64.
        {"bytes=18446744073709551615-", "416"},
        {"bytes=18446744073709551616-18446744073709551617", "416"},
        {"bytes=0-18446744073709551615", "0-999"},
        {"bytes=0-99999999999999999999999999", "0-999"},
        {"bytes=-18446744073709551615", "0-999"},
        {"bytes=-99999999999999999999999999", "0-999"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(pick_byte_range(c.header, 1000)), c.want) << c.header;
}

// With a zero-length body any single range is 416, while a list of several still falls back to the
// whole body.
TEST(ByteRange, AnEmptyBodyHasNoRangeToGive) {
    EXPECT_EQ(show(pick_byte_range("bytes=0-", 0)), "416");
    EXPECT_EQ(show(pick_byte_range("bytes=-1", 0)), "416");
    EXPECT_EQ(show(pick_byte_range("bytes=0-,1-", 0)), "whole");
}
