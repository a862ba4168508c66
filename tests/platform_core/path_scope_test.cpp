/*
 * Checks PathScope grants against candidate paths. The grant helper turns each table string into
 * one of the scope's grant calls, and variable patterns are resolved through a PathResolver built
 * from a fixed HOME. Expectations show that paths are normalised lexically before matching, that
 * "*" covers one segment and "**" zero or more, and that matching is case sensitive. Wildcards
 * skip dot segments unless the dot is written literally, and literal file grants treat "*" and "?"
 * as plain characters.
 */
#include "platform/path_scope.h"

#include <gtest/gtest.h>

#include "env_guard.h"
#include "platform/path_resolver.h"

namespace {

// A grant in the table: "$..." a pattern with a variable, "/..." a resolved pattern,
// "file:", "dir:" and "tree:" the literal grants.
void grant(platform::PathScope& scope, const std::string& g, const platform::PathResolver& r) {
    // Drops the prefix by its length, so "tree:/data/d" leaves "/data/d".
    auto after = [&](const char* prefix) { return g.substr(std::string(prefix).size()); };
    // Any string not starting with "$" or a known prefix counts as an already resolved pattern.
    if (g.starts_with("$")) scope.allow_pattern(g, r);
    else if (g.starts_with("file:")) scope.allow_file(after("file:"));
    else if (g.starts_with("dir:")) scope.allow_directory(after("dir:"), false);
    else if (g.starts_with("tree:")) scope.allow_directory(after("tree:"), true);
    else scope.allow_resolved_pattern(g);
}

TEST(PathScope, Matching) {
    EnvGuard env;
    env.set("HOME", "/home/u");
    // Points at a folder that does not exist, so no user-dirs file changes what the variables
    // resolve to.
    env.set("XDG_CONFIG_HOME", "/nonexistent-config");
    env.set("XDG_DATA_HOME", std::nullopt);
    platform::PathResolver resolver("studio.kalvo.pinora", "/opt/pinora");

    struct Case {
        std::string grant, path;
        bool allowed;
    };
    // The explicit length of 11 keeps the NUL, and such a path is never allowed.
    const std::string nul("/home/u/a\0b", 11);
    // Worked cases: "/home/u/a/../b" normalises to /home/u/b and is inside, while "/home/u/../v/x"
    // becomes /home/v/x and is outside. "//home//u/./a" collapses to /home/u/a, and a relative
    // path is refused.
    const Case cases[] = {
        {"$HOME/**", "/home/u/a/b/c.txt", true},
        {"$HOME/**", "/home/u", true},  // "**" matches zero segments
        {"$HOME/**", "/home/user2/x", false},
        {"$HOME/**", "/home/u/../v/x", false},
        {"$HOME/**", "/home/u/a/../b", true},
        {"$HOME/**", "//home//u/./a", true},
        {"$HOME/**", "home/u/a", false},
        {"$HOME/**", nul, false},
        {"$HOME/*", "/home/u/a", true},
        {"$HOME/*", "/home/u/a/b", false},
        {"$HOME/*", "/home/u", false},
        {"$HOME", "/home/u", true},
        {"$HOME", "/home/u/a", false},
        {"$HOME/**", "/HOME/u/a", false},
        {"$HOME/Docs/*", "/home/u/docs/a", false},
        {"$HOME/**", "/home/u/.ssh/id", false},
        {"$HOME/**", "/home/u/a/.git/config", false},
        {"$HOME/*", "/home/u/.bashrc", false},
        {"$HOME/.ssh/*", "/home/u/.ssh/id", true},  // a literal dot segment still matches
        {"$HOME/.*", "/home/u/.bashrc", true},
        {"$HOME/*.txt", "/home/u/a.txt", true},
        {"$HOME/*.txt", "/home/u/a.png", false},
        {"$HOME/*.txt", "/home/u/.a.txt", false},
        {"$APPDATA/**", "/home/u/.local/share/studio.kalvo.pinora/thumb/x.webp", true},
        {"$RESOURCE/**", "/opt/pinora/README.txt", true},
        {"$NOWHERE/**", "/home/u/a", false},
        {"/srv/*/a.txt", "/srv/b/a.txt", true},
        {"/srv/*/a.txt", "/srv/b/c/a.txt", false},
        {"file:/data/a*b?.txt", "/data/a*b?.txt", true},
        {"file:/data/a*b?.txt", "/data/aXbY.txt", false},
        {"file:/data/.hidden", "/data/.hidden", true},
        {"dir:/data/d", "/data/d", true},
        {"dir:/data/d", "/data/d/.x", true},
        {"dir:/data/d", "/data/d/x/y", false},
        {"dir:/data/*", "/data/d", false},
        {"tree:/data/d", "/data/d/x/.y/z", true},
        {"tree:/data/d", "/data/dd", false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh scope, so one grant cannot leak into another case.
        platform::PathScope scope;
        grant(scope, c.grant, resolver);
        EXPECT_EQ(scope.is_allowed(c.path), c.allowed) << c.grant << " vs " << c.path;
    }

    platform::PathScope scope;
    // allow_pattern reports false when the variable does not resolve, and true otherwise.
    EXPECT_FALSE(scope.allow_pattern("$NOWHERE/**", resolver));
    EXPECT_TRUE(scope.allow_pattern("$HOME/**", resolver));
}

TEST(PathScope, NormalisesLexically) {
    // The trailing slash and "." are dropped, and ".." above the root stays at "/". Relative,
    // empty and NUL-containing input give nullopt.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/a//b/./c/../d/", "/a/b/d"},
        {"/../..", "/"},
        {"a/b", std::nullopt},
        {"", std::nullopt},
        {std::string("/a\0", 3), std::nullopt},
    };
    for (const auto& [in, out] : cases) {
        auto n = platform::PathScope::normalise(in);
        EXPECT_EQ(n ? std::optional<std::string>(n->string()) : std::nullopt, out) << in;
    }
}

}  // namespace
