/*
 * Checks platform::PathResolver against a controlled environment. Each test sets HOME and the XDG
 * variables through an EnvGuard, builds a resolver from an identifier and a resource folder inside
 * a TempDir, and compares what it returns. The expectations show how variables map to folders,
 * that absolute XDG values replace the HOME-based defaults, and that resource names cannot reach
 * outside the resource folder. A last test checks resource_dir_of, which picks an installed share
 * folder beside a bin folder, or else the executable's own folder.
 */
#include "platform/path_resolver.h"

#include <gtest/gtest.h>

#include "env_guard.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The identifier is the last component of every app data, state and cache folder the tests expect.
const std::string kId = "studio.kalvo.pinora";

class PathResolverTest : public testing::Test {
protected:
    void SetUp() override {
        // Only the config folder is created, because the first test writes user-dirs.dirs into it;
        // home is never created on disk.
        fs::create_directories(tmp / "config");
        env.set("HOME", home.string() + "/");  // a trailing "/" must not leak into results
        env.set("XDG_CONFIG_HOME", (tmp / "config").string());
        // Unset, so data and state fall back to home/.local/share and home/.local/state in the
        // first test.
        env.set("XDG_DATA_HOME", std::nullopt);
        env.set("XDG_STATE_HOME", std::nullopt);
        env.set("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
    }
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path resources = tmp / "res";
    EnvGuard env;
};

TEST_F(PathResolverTest, VariablesFollowXdgAndTheUserDirsFile) {
    // The file's $HOME is expanded and its escaped quotes are unescaped. The relative VIDEOS entry
    // is skipped, so $VIDEO falls back to home/Videos, like the folders the file does not name.
    write_bytes(tmp / "config/user-dirs.dirs",
                "# written by xdg-user-dirs-update\n"
                "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                "XDG_PICTURES_DIR=\"/media/Bilder mit \\\"Zitat\\\"\"\n"
                "XDG_VIDEOS_DIR=\"relative/ignored\"\n");
    platform::PathResolver r(kId, resources);

    // $APPDATA and $APPLOCALDATA resolve to the same folder. An unknown variable, or a name
    // without the leading "$", gives nullopt.
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"$HOME", home},
        {"$DOCUMENT", home / "Dokumente"},
        {"$PICTURE", "/media/Bilder mit \"Zitat\""},
        {"$DESKTOP", home / "Desktop"},
        {"$DOWNLOAD", home / "Downloads"},
        {"$VIDEO", home / "Videos"},
        {"$APPDATA", home / ".local/share" / kId},
        {"$APPLOCALDATA", home / ".local/share" / kId},
        {"$RESOURCE", resources},
        {"$NOPE", std::nullopt},
        {"HOME", std::nullopt},
    };
    for (const auto& [variable, expected] : cases)
        EXPECT_EQ(r.resolve_variable(variable), expected) << variable;
    EXPECT_EQ(r.thumb_dir(), home / ".local/share" / kId / "thumb");
    // The webview folder lands under home/.cache because the relative XDG_CACHE_HOME from SetUp is
    // ignored.
    EXPECT_EQ(r.webview_data(), home / ".cache" / kId / "webview");
    EXPECT_EQ(r.app_state(), home / ".local/state" / kId);
}

// Absolute values override the defaults, including the cache folder that was relative in SetUp.
TEST_F(PathResolverTest, AbsoluteXdgDirectoriesWin) {
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    env.set("XDG_CACHE_HOME", (tmp / "cache").string());
    env.set("XDG_STATE_HOME", (tmp / "state").string());
    platform::PathResolver r(kId, resources);
    EXPECT_EQ(r.app_data(), tmp / "data" / kId);
    EXPECT_EQ(r.app_local_data(), tmp / "data" / kId);
    EXPECT_EQ(r.webview_data(), tmp / "cache" / kId / "webview");
    EXPECT_EQ(r.app_state(), tmp / "state" / kId);
}

// "icons/./a.png" is accepted with its "." dropped. Absolute names, empty names, "." and any ".."
// give nullopt.
TEST_F(PathResolverTest, ResourcesStayBelowTheResourceFolder) {
    platform::PathResolver r(kId, resources);
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"README.txt", resources / "README.txt"},
        {"icons/./a.png", resources / "icons/a.png"},
        {"../x", std::nullopt},
        {"icons/../../x", std::nullopt},
        {"icons/../README.txt", std::nullopt},  // any ".." is refused, even one that stays inside
        {"/etc/passwd", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {std::string("README.txt\0.png", 15), std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(r.resolve_resource(name), expected) << name;
}

}  // namespace

// "usr/bin/../bin" still finds the share folder, so the executable path is normalised first.
// opt/bin has no share/pinora beside it, so the result is the executable's folder.
TEST(ResourceDirTest, InstalledShareFolderElseTheExecutablesOwn) {
    TempDir tmp;
    fs::create_directories(tmp / "usr/bin");
    fs::create_directories(tmp / "usr/share/pinora");
    fs::create_directories(tmp / "opt/bin");  // a bin folder without the share folder
    fs::create_directories(tmp / "build");
    const std::pair<fs::path, fs::path> cases[] = {
        {tmp / "usr/bin/pinora", tmp / "usr/share/pinora"},
        {tmp / "usr/bin/../bin/pinora", tmp / "usr/share/pinora"},
        {tmp / "opt/bin/pinora", tmp / "opt/bin"},
        {tmp / "build/pinora", tmp / "build"},
    };
    for (const auto& [exe, expected] : cases) EXPECT_EQ(platform::resource_dir_of(exe, "pinora"), expected) << exe;
}
