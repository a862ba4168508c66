// Stacking orders: their JSON forms and the note-window label test.
#include <gtest/gtest.h>

#include "windows/z_order.h"

namespace {

using platform::Json;

// Each case pairs an input with the text expected back: the order's name when parse_z_order
// accepts it, else the exact refusal message. Only a bare lowercase string and a one-key map whose
// value is null are accepted; other letter cases, spaces, a non-null map value, zero or several
// keys, and types other than string or map are each refused with their own wording.
TEST(ZOrder, JsonForms) {
    struct Case {
        Json value;
        std::string expected;  // the order's name, or the reason of the refusal
    } cases[] = {
        {"top", "top"},
        {"normal", "normal"},
        {"bottom", "bottom"},
        {Json{{"bottom", nullptr}}, "bottom"},
        {"Top", "unknown variant `Top`, expected one of `top`, `normal`, `bottom`"},
        {" top", "unknown variant ` top`, expected one of `top`, `normal`, `bottom`"},
        {Json{{"bottom", 0}}, "invalid type: integer `0`, expected unit variant"},
        {Json::object(), "invalid value: map, expected map with a single key"},
        {Json{{"top", nullptr}, {"bottom", nullptr}}, "invalid value: map, expected map with a single key"},
        {Json{{"up", nullptr}}, "unknown variant `up`, expected one of `top`, `normal`, `bottom`"},
        {2, "invalid type: integer `2`, expected string or map"},
        {nullptr, "invalid type: null, expected string or map"},
        {Json::array({"top"}), "invalid type: sequence, expected string or map"},
    };
    for (auto& c : cases) {
        auto r = windows::parse_z_order(c.value);
        // Folding both alternatives of the result into one string lets a single comparison cover
        // accepted and refused inputs alike.
        std::string got = std::holds_alternative<windows::ZOrder>(r) ? windows::z_order_name(std::get<windows::ZOrder>(r))
                                                                     : std::get<std::string>(r);
        EXPECT_EQ(got, c.expected) << c.value.dump();
    }
}

TEST(ZOrder, NoteWindowLabels) {
    // Only the exact lowercase prefix "note-" qualifies, even with nothing after it; the bare
    // word, "notes", other window names, other letter cases and the empty string are refused.
    for (const char* yes : {"note-", "note-abc", "note-note-"}) EXPECT_TRUE(windows::is_note_window_label(yes)) << yes;
    for (const char* no : {"note", "notes", "controller", "manager", "Note-abc", "NOTE-x", ""})
        EXPECT_FALSE(windows::is_note_window_label(no)) << no;
}

}  // namespace
