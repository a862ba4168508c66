/*
 * Checks allow_asset_path, which takes a path string and, on success, lets a PathScope allow that
 * file and the entries directly in its folder. The first test traces which neighbours become
 * allowed. The second checks which inputs are refused and with what error text, and that a refused
 * call widens the scope not at all.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/path_scope.h"
#include "thumbs/asset_grant.h"

using namespace thumbs;
using namespace thumbs_test;
using namespace std::string_literals;

TEST(AllowAssetPath, GrantsTheFileAndTheEntriesDirectlyInItsFolder) {
    TempDir tmp;
    const auto media = tmp / "m*dia";  // wildcard characters are taken literally
    fs::create_directories(media / "sub");
    write_bytes(media / "clip.mp4", {1});
    platform::PathScope scope;

    // The path detours through "." and "sub/..", yet the plain paths below come out allowed, so
    // the grant lands on the resolved folder.
    const auto a = allow_asset_path(scope, (tmp / "m*dia" / "." / "sub" / ".." / "clip.mp4").string());
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null());
    EXPECT_TRUE(allow_asset_path(scope, (media / "clip.mp4").string()).ok);  // again: no change

    const struct {
        fs::path path;
        bool allowed;
    } cases[] = {
        {media / "clip.mp4", true},       {media / "other.png", true},      {media / ".hidden.png", true},
        {media / "sub" / "deep.png", false}, {tmp / "mxdia" / "clip.mp4", false}, {tmp / "elsewhere.png", false},
    };
    // Siblings of the file, dot-files included, are allowed. A deeper file, a folder that "m*dia"
    // would match as a pattern, and the parent folder are not.
    for (const auto& c : cases) EXPECT_EQ(scope.is_allowed(c.path), c.allowed) << c.path;
}

TEST(AllowAssetPath, OnlyAnAbsolutePathOfARegularFileIsGranted) {
    TempDir tmp;
    write_bytes(tmp / "real.png", {1});
    fs::create_symlink(tmp / "real.png", tmp / "link.png");
    fs::create_directory(tmp / "folder");
    platform::PathScope scope;

    const struct {
        std::string path;
        const char* error;  // nullptr: granted; else a part of the error text
    } cases[] = {
        {(tmp / "link.png").string(), nullptr},
        {(tmp / "missing.png").string(), "No such file or directory (os error 2)"},
        {(tmp / "folder").string(), "not a regular file"},
        {"relative/real.png", "not an absolute path"},
        {"", "not an absolute path"},
        {(tmp / "real.png").string() + "\0.txt"s, "not an absolute path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto a = allow_asset_path(scope, c.path);
        if (!c.error) {
            EXPECT_TRUE(a.ok) << a.error;
        } else {
            EXPECT_FALSE(a.ok);
            // Only a fragment of the message is required, so the test does not depend on the full
            // wording.
            EXPECT_NE(a.error.find(c.error), std::string::npos) << a.error;
        }
    }
    // The symlink case granted, and the link's own path is now allowed.
    EXPECT_TRUE(scope.is_allowed(tmp / "link.png"));
    // Refused grants opened nothing, not even their folders.
    EXPECT_FALSE(scope.is_allowed(tmp / "folder" / "x.png"));
}
