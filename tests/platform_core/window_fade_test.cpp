/*
 * Tests WindowFade::from_json, which reads `alpha` and the optional `unfadedAlpha` and `unfaded`
 * rectangles from JSON. On success it returns a fade, and on failure an empty result plus a fixed
 * message in the error string.
 */
#include "platform/window_fade.h"

#include <gtest/gtest.h>

namespace {

using platform::Json;
using platform::WindowFade;

TEST(WindowFade, ReadsAlphasAndRoundsRectanglesOutwards) {
    std::string error;
    auto fade = WindowFade::from_json(
        Json::parse(R"({"alpha": 0.5, "unfadedAlpha": 0.45,
                        "unfaded": [{"x": 0.5, "y": 174.2, "width": 280, "height": 25.9}]})"),
        error);
    ASSERT_TRUE(fade) << error;
    EXPECT_EQ(fade->alpha, 0.5);
    EXPECT_EQ(fade->unfaded_alpha, 0.45);
    ASSERT_EQ(fade->unfaded.size(), 1u);
    const GdkRectangle r = fade->unfaded[0];
    // Rectangles grow to whole pixels. x 0.5 floors to 0 and y 174.2 to 174. The right edge 280.5
    // ceils to 281, so the width is 281, and the bottom 200.1 ceils to 201, so the height is 201 −
    // 174 = 27.
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{0, 174, 281, 27}));
    EXPECT_FALSE(fade->is_identity());

    auto plain = WindowFade::from_json(Json::parse(R"({"alpha": 1})"), error);
    ASSERT_TRUE(plain);
    // With alpha 1 and no unfaded rectangles, the fade counts as identity.
    EXPECT_TRUE(plain->is_identity());
    EXPECT_TRUE(plain->unfaded.empty());
}

TEST(WindowFade, RefusesWhatItCannotDraw) {
    struct Case {
        const char* args;
        const char* error;
    } cases[] = {
        {R"({})", "expected `alpha` from 0 to 1"},
        {R"({"alpha": "0.5"})", "expected `alpha` from 0 to 1"},
        {R"({"alpha": 1.5})", "expected `alpha` from 0 to 1"},
        {R"({"alpha": -0.1})", "expected `alpha` from 0 to 1"},
        {R"({"alpha": 0.5, "unfadedAlpha": 2})", "expected `unfadedAlpha` from 0 to 1"},
        {R"({"alpha": 0.5, "unfaded": {"x": 0}})", "expected `unfaded` as a list of rectangles"},
        {R"({"alpha": 0.5, "unfaded": [{"x": 0, "y": 0, "width": 10}]})",
         "expected each unfaded rectangle as numbers `x`, `y`, `width` and `height`"},
        {R"({"alpha": 0.5, "unfaded": [{"x": 0, "y": 0, "width": -1, "height": 4}]})",
         "expected each unfaded rectangle as numbers `x`, `y`, `width` and `height`"},
    };
    for (const auto& c : cases) {
        std::string error;
        // A missing, non-numeric or out-of-range alpha all give the same message, and one bad
        // rectangle field refuses the whole fade.
        EXPECT_FALSE(WindowFade::from_json(Json::parse(c.args), error)) << c.args;
        EXPECT_EQ(error, c.error) << c.args;
    }
}

}  // namespace
