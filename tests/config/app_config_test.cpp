// The configuration values that the rest of the program reads.
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/page_assets.h"

namespace {

// Builds the context from the embedded page files and pins every configuration value the program
// reads, so changing a setting means updating this test.
TEST(AppConfig, ValuesTheProgramReads) {
    platform::AppContext ctx = config::generate_context(config::embedded_page_files());
    const auto& c = ctx.config;
    EXPECT_EQ(c.product_name, "Pinora");
    EXPECT_EQ(c.version, "1.0.1");
    EXPECT_EQ(c.identifier, "studio.kalvo.pinora");
    EXPECT_EQ(c.identifier.size(), 19u);
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& w = c.windows[0];
    EXPECT_EQ(w.label, "controller");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_TRUE(w.create);
    // The only window starts hidden at -10000,-10000 with a 1×1 size, without decorations, focus
    // or a taskbar entry.
    EXPECT_EQ(w.x, -10000.0);
    EXPECT_EQ(w.y, -10000.0);
    EXPECT_EQ(w.width, 1.0);
    EXPECT_EQ(w.height, 1.0);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_TRUE(w.transparent);
    EXPECT_TRUE(w.skip_taskbar);
    EXPECT_FALSE(w.focus);
    EXPECT_FALSE(w.shadow);
    EXPECT_FALSE(w.resizable);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_EQ(w.title, "Pinora");
    EXPECT_FALSE(c.security.csp.has_value());
    EXPECT_EQ(c.security.asset_scope_allow,
              (std::vector<std::string>{"$HOME/**", "$DOCUMENT/**", "$DESKTOP/**", "$DOWNLOAD/**", "$PICTURE/**",
                                        "$VIDEO/**", "$APPDATA/**", "$APPLOCALDATA/**"}));
    EXPECT_EQ(ctx.package.version.major, 1u);
    EXPECT_EQ(ctx.package.version.patch, 1u);
    EXPECT_EQ(ctx.package.authors, "kalvo");
    EXPECT_EQ(ctx.package.description, "Pinora - Desktop sticky notes with media");
    EXPECT_EQ(ctx.package.crate_name, "pinora");
    EXPECT_EQ(ctx.default_window_icon.width, 32u);
    // 4096 bytes is 32 × 32 × 4, consistent with a square, 32-wide, four-byte-per-pixel RGBA icon.
    EXPECT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
    // 149 matches the distinct operation count in the permissions test's granted listing.
    EXPECT_EQ(ctx.allowed_operations.allowed_operations.size(), 149u);
}

TEST(AppConfig, VersionParsing) {
    EXPECT_EQ(config::parse_semver("2.10.3").minor, 10u);
    // All three numeric parts are required: a missing part, trailing text, an empty string or
    // non-digits each throw std::invalid_argument.
    for (const char* bad : {"1.0", "1.0.1x", "", "a.b.c"}) EXPECT_THROW(config::parse_semver(bad), std::invalid_argument) << bad;
}

}  // namespace
