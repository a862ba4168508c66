/*
 * Tests how text becomes JSON and back. parse_page_json follows nlohmann's strict reader, except
 * that it turns lone surrogate escapes inside strings into kFFFD; it also reports too-deep nesting
 * apart from other faults. dump_json and to_valid_utf8 replace ill-formed bytes instead of
 * throwing. member_value_spans and value_text_as_read work on the raw text: they locate each
 * top-level member's value and judge whether that text would read the same as the stored value.
 */
#include "platform/json.h"

#include <gtest/gtest.h>

using platform::Json;

namespace {

// The bytes expected in place of each lone surrogate escape or ill-formed UTF-8 part.
const std::string kFFFD = "\xEF\xBF\xBD";

// A high surrogate followed by a valid pair gives one kFFFD and then the pair's four bytes, while
// a low surrogate before a high one gives two kFFFD. A backslash escaped before "u" leaves the
// text untouched.
TEST(PageJson, ParsesAsTheStrictReaderWouldExceptForLoneSurrogates) {
    struct Case {
        std::string text;
        std::optional<std::string> compact;  // dump of the result; nothing for a refusal
    };
    // Depth 600 is refused while 100 is accepted. Numbers follow nlohmann's typing: -0 dumps as 0,
    // 1E2 as 100.0, and -9223372036854775809, outside int64, becomes a float. Text after a NUL
    // following the value is not read.
    const Case cases[] = {
        {R"(["\ud800"])", "[\"" + kFFFD + "\"]"},
        {R"(["a\udc00b"])", "[\"a" + kFFFD + "b\"]"},
        {R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"},
        {R"(["\ud83d\ud83d\ude00"])", "[\"" + kFFFD + "\xF0\x9F\x98\x80\"]"},
        {R"(["\ude00\ud83d"])", "[\"" + kFFFD + kFFFD + "\"]"},
        {R"({"\uDBFF":1})", "{\"" + kFFFD + "\":1}"},
        // An escaped backslash: what follows is plain text, not an escape.
        {R"(["\\ud800"])", R"(["\\ud800"])"},
        {R"(["a\"\ud800"])", "[\"a\\\"" + kFFFD + "\"]"},
        // Outside a string nothing is rewritten, so the syntax error stays one.
        {R"([\ud800])", std::nullopt},
        {R"({"k": [1, 2.5, -3e2, 18446744073709551615]})", R"({"k":[1,2.5,-300.0,18446744073709551615]})"},
        {"[", std::nullopt},
        {R"(["\ud800)", std::nullopt},
        {std::string(600, '[') + std::string(600, ']'), std::nullopt},
        {std::string(100, '[') + std::string(100, ']'), std::string(100, '[') + std::string(100, ']')},
        // The strict grammar, as nlohmann's reader takes it.
        {"\xEF\xBB\xBF [1]\n", "[1]"},
        {R"({"a":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
        {R"(["\/\b\f\n\r\t\u0041\u00e9\u0000"])", "[\"/\\b\\f\\n\\r\\tA\xC3\xA9\\u0000\"]"},
        {"[1.0,-0,1E2,9223372036854775808,-9223372036854775809]", "[1.0,0,100.0,9223372036854775808,-9.223372036854776e+18]"},
        {std::string("[1] \0\0x", 6), "[1]"},
        {"[1e400]", std::nullopt},
        {"[01]", std::nullopt},
        {"[1.]", std::nullopt},
        {"[.5]", std::nullopt},
        {"[1e]", std::nullopt},
        {"[-]", std::nullopt},
        {"[\"a\x01\"]", std::nullopt},
        {R"(["\x"])", std::nullopt},
        {"[1] x", std::nullopt},
        {"[1,]", std::nullopt},
        {R"({"a"})", std::nullopt},
        {R"({"a":1,})", std::nullopt},
        {"[tru]", std::nullopt},
        {" ", std::nullopt},
    };
    // A case without compact must be refused. Otherwise the parse must succeed before its dump is
    // compared.
    for (const auto& c : cases) {
        auto parsed = platform::parse_page_json(c.text);
        if (!c.compact) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(platform::dump_json(*parsed), *c.compact) << c.text;
    }
}

// The limit falls between 512 and 513 levels. too_deep is set only for the deeper input and
// cleared again for a truncated array, so callers can tell the two faults apart.
TEST(PageJson, TellsNestingTooDeepFromOtherFaults) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    bool too_deep = true;
    EXPECT_TRUE(platform::parse_page_json(nested(512), &too_deep));
    EXPECT_FALSE(too_deep);
    EXPECT_FALSE(platform::parse_page_json(nested(513), &too_deep));
    EXPECT_TRUE(too_deep);
    EXPECT_FALSE(platform::parse_page_json("[1,", &too_deep));
    EXPECT_FALSE(too_deep);
}

// Non-negative integers read as unsigned and negative ones as signed, a decimal point makes a
// float, and the uint64 maximum is kept exactly.
TEST(PageJson, ReadsNumbersAsNlohmannDoes) {
    auto parsed = platform::parse_page_json("[5, -5, 5.0, 18446744073709551615]");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE((*parsed)[0].is_number_unsigned());
    EXPECT_TRUE((*parsed)[1].is_number_integer() && !(*parsed)[1].is_number_unsigned());
    EXPECT_TRUE((*parsed)[2].is_number_float());
    EXPECT_EQ((*parsed)[3].get<std::uint64_t>(), 18446744073709551615ull);
}

// Keys must dump in the order the text gave them, not sorted.
TEST(PageJson, KeepsKeyOrder) {
    auto parsed = platform::parse_page_json(R"({"z":1,"a":2,"m":3})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(platform::dump_json(*parsed), R"({"z":1,"a":2,"m":3})");
}

// The 0xFF in the key and the lead byte 0xC3 cut short by "b" each become one kFFFD. A second
// argument to dump_json sets the indent width.
TEST(PageJson, DumpReplacesInvalidUtf8InsteadOfThrowing) {
    Json v = {{std::string("k\xFF"), std::string("a\xC3" "b")}};
    EXPECT_EQ(platform::dump_json(v), "{\"k" + kFFFD + "\":\"a" + kFFFD + "b\"}");
    EXPECT_EQ(platform::dump_json(Json::array({1}), 2), "[\n  1\n]");
}

// Each maximal ill-formed part becomes one kFFFD. An overlong pair gives two, because neither byte
// can begin a valid sequence there, and an encoded surrogate gives three. A truncated but
// well-begun sequence gives one, and NUL bytes pass through.
TEST(Utf8, ReplacesEachMaximalIllFormedPart) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + kFFFD + "b"},
        {"\xC0\xAF", kFFFD + kFFFD},                      // overlong "/"
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},          // encoded surrogate
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
        {"\xE2\x82" "x", kFFFD + "x"},                    // truncated sequence
        {"\xF0\x9F\x98", kFFFD},                          // truncated at the end
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::to_valid_utf8(c.in), c.out) << c.in;
}

// Spans keep a value's exact text, inner spacing included, and skip brackets and quotes inside
// strings. A key written with an escape is left out. Any malformed or non-object text yields an
// empty map.
TEST(ValueSpans, EachMemberValueOfAnObjectAsItStandsInTheText) {
    using Spans = std::map<std::string, std::string_view>;
    const std::string text = " {\"notes\" : [ {\"id\": \"a\\\"}]\", \"t\": \"\\\\\"} ] ,\n\"n\":-1.5e3,\"o\":{\"k\":[{}]},"
                             "\"s\":\"}\",\"e\\u0041\":1,\"b\":true,\"z\":null}\n";
    EXPECT_EQ(platform::member_value_spans(text),
              (Spans{{"notes", R"([ {"id": "a\"}]", "t": "\\"} ])"}, {"n", "-1.5e3"}, {"o", R"({"k":[{}]})"},
                     {"s", R"("}")"}, {"b", "true"}, {"z", "null"}}));
    // A key given twice has none: which one a reader keeps is its own affair.
    EXPECT_EQ(platform::member_value_spans(R"({"a":1,"b":2,"a":3})"), (Spans{{"b", "2"}}));
    for (const char* none : {"", "[1]", "{}", R"({"a":)", R"({"a":"x)", R"({"a":[1})", R"({"a":1 "b":2})", "{\"a\":1,}"})
        EXPECT_EQ(platform::member_value_spans(none), Spans{}) << none;
}

TEST(ValueSpans, AValueTextReadsAsTheStoreReadItUnlessItHoldsSurrogateEscapesOrInvalidUtf8) {
    const std::pair<std::string, bool> cases[] = {
        {R"(["付箋", "\u00e9\n"])", true},
        {R"("\ud83d\ude00")", false},  // a pair, refused with the lone ones
        {R"("\uDC00")", false},
        {R"("\\ud800")", false},  // not an escape, but refused all the same: the check is cautious
        {"\"a\xFF\"", false},
        {R"("\u")", false},
    };
    for (const auto& [text, as_read] : cases) EXPECT_EQ(platform::value_text_as_read(text), as_read) << text;
}

}  // namespace
