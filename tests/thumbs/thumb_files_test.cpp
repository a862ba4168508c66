/*
 * Runs the thumbnail-folder commands against a fresh temporary tree and checks both their answers
 * and what ends up on disk. The fixture only names the paths: a data folder under the temporary
 * directory and its "thumb" subfolder, neither of which it creates. Each test builds the files it
 * needs, calls the commands with the data folder, and compares the result to the disk. The tests
 * cover a blocking file, refused ids and extensions, permission errors and non-UTF-8 paths.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include "fixtures.h"
#include "thumbs/thumb_cache.h"
#include "thumbs/thumb_commands.h"
#include "thumbs/thumb_dir.h"

using namespace thumbs;
using namespace thumbs_test;
using namespace std::string_literals;

namespace {

class ThumbFiles : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path local = tmp / "data" / "studio.kalvo.pinora";
    fs::path dir = local / "thumb";

    // Sorted so that comparisons do not depend on the order the directory yields entries. Throws
    // if the thumb folder does not exist.
    std::vector<std::string> names_in_dir() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace

TEST_F(ThumbFiles, ThumbDirIsMadeWithItsParentsAtEveryCall) {
    for (int i = 0; i < 2; ++i) {
        const auto a = thumb_dir(local);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value.get<std::string>(), dir.string());
        EXPECT_TRUE(fs::is_directory(dir));
    }
    // The folder is removed after two calls, so the third call must create it again rather than
    // rely on an earlier result.
    fs::remove(dir);
    EXPECT_TRUE(thumb_dir(local).ok);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(thumb_dir("").error, "unknown path");
}

// Only the commands that need the thumb folder fail, each with the same EEXIST text. path_exists
// is not given the data folder and still sees the file.
TEST_F(ThumbFiles, AFileNamedThumbFailsEveryThumbnailCommandButNotTheOthers) {
    fs::create_directories(local);
    write_bytes(local / "thumb", {'x'});
    write_png(tmp / "a.png", Picture::solid(4, 4, 1, 2, 3));

    const std::string text = "File exists (os error 17)";
    EXPECT_EQ(thumb_dir(local).error, text);
    EXPECT_EQ(delete_thumb(local, "n").error, text);
    EXPECT_EQ(save_thumb_bytes(local, "n", {1}, std::nullopt).error, text);
    EXPECT_EQ(generate_image_thumb(local, "n", (tmp / "a.png").string()).error, text);
    EXPECT_EQ(list_thumb_ids(local).error, text);
    EXPECT_EQ(thumb_dir_size(local).error, text);
    EXPECT_TRUE(path_exists((local / "thumb").string()));
    EXPECT_TRUE(fs::is_regular_file(local / "thumb"));

    // A file in place of a parent gives that error instead.
    EXPECT_EQ(thumb_dir(local / "thumb" / "deeper").error, "Not a directory (os error 20)");
}

// Links are followed: a link to a file counts, a dangling one does not. A name with an embedded
// NUL is false rather than cut short at the NUL, and so is a path below a regular file.
TEST_F(ThumbFiles, PathExists) {
    write_bytes(tmp / "file", {});
    fs::create_symlink(tmp / "file", tmp / "link");
    fs::create_symlink(tmp / "gone", tmp / "dangling");
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {(tmp / "file").string(), true},   {tmp.path().string(), true},       {(tmp / "link").string(), true},
        {(tmp / "dangling").string(), false}, {(tmp / "missing").string(), false}, {"", false},
        {(tmp / "file").string() + "\0x"s, false},  {(tmp / "file" / "below").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_exists(c.path), c.exists) << c.path;
    // No case here creates the data folder.
    EXPECT_FALSE(fs::exists(local));
}

TEST_F(ThumbFiles, AnIdOrExtThatIsNoPlainFileNameIsRefusedAndTouchesNothing) {
    write_png(tmp / "a.png", Picture::solid(4, 4, 1, 2, 3));
    write_bytes(tmp / "victim.webp", {'v'});
    fs::create_directories(local);
    const std::string src = (tmp / "a.png").string();
    // Covers the empty id, both dot names, both separator styles, a drive-style colon, an embedded
    // NUL and a newline.
    for (const auto& id : {""s, "."s, ".."s, "../victim"s, "..\\victim"s, "C:victim"s, "a\0b"s, "a\nb"s}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(delete_thumb(local, id).error, "invalid id: must be one plain file name (not empty, not \".\" or "
                                                 "\"..\", without \"/\", \"\\\", \":\" or control characters)");
        EXPECT_FALSE(save_thumb_bytes(local, id, {1}, std::nullopt).ok);
        EXPECT_FALSE(generate_image_thumb(local, id, src).ok);
    }
    for (const char* ext : {"", ".", "..", "x/../../victim", "x:y", "\t"}) {
        SCOPED_TRACE(ext);
        const auto a = save_thumb_bytes(local, "n", {1}, ext);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.error.starts_with("invalid ext")) << a.error;
    }
    // The refusal comes before the thumb folder is created, so nothing is made.
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(read_bytes(tmp / "victim.webp"), std::vector<std::uint8_t>{'v'});
}

// Matching is case-sensitive: "n.WEBP" stays. So do "n.gif" and the bare "n". A directory named
// "d.png" is not removed, and the delete still succeeds.
TEST_F(ThumbFiles, DeleteThumbRemovesTheThreeKnownExtensionsOnly) {
    fs::create_directories(dir);
    for (const char* name : {"n.webp", "n.png", "n.jpg", "n.gif", "n.WEBP", "other.webp", "n"}) write_bytes(dir / name, {1});
    fs::create_directory(dir / "d.png");  // cannot be deleted as a file: stays, still null

    EXPECT_TRUE(delete_thumb(local, "n").value.is_null());
    EXPECT_TRUE(delete_thumb(local, "d").ok);
    EXPECT_TRUE(delete_thumb(local, "nothing-here").ok);
    EXPECT_EQ(names_in_dir(), (std::vector<std::string>{"d.png", "n", "n.WEBP", "n.gif", "other.webp"}));
}

// The parents stay writable while the thumb folder is read-and-search only, so unlinking inside it
// fails with EACCES.
TEST_F(ThumbFiles, DeleteThumbTellsAFileThatCannotGo) {
    fs::create_directories(dir);
    write_bytes(dir / "n.webp", {1});
    write_bytes(dir / "n.png", {1});
    const auto readable = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec;
    for (const auto& p : {tmp.path(), tmp / "data", local}) fs::permissions(p, fs::perms::owner_all | readable);
    fs::permissions(dir, readable);
    // Root may delete anything, so a root run checks as "nobody" in a child.
    const auto as_plain_user = [&] {
        if (::geteuid() == 0 && ::setuid(65534) != 0) _exit(2);
        const auto a = delete_thumb(local, "n");
        _exit(!a.ok && a.error == "Permission denied (os error 13)" ? 0 : 1);
    };
    // The death-test child takes the setuid, so the test process keeps its own identity. Exit code
    // 2 means the identity could not be dropped.
    EXPECT_EXIT(as_plain_user(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::exists(dir / "n.webp") && fs::exists(dir / "n.png"));
    // Restores write access so the temporary tree can be removed afterwards.
    fs::permissions(dir, fs::perms::owner_all);
}

// With no extension the file is "webp". A given extension is used exactly as written, including
// its case. The answer is the written path.
TEST_F(ThumbFiles, SaveThumbBytesWritesTheBytesAsTheyAre) {
    const struct {
        std::optional<std::string> ext;
        std::vector<std::uint8_t> bytes;
        const char* file;
    } cases[] = {
        {std::nullopt, {0, 255, 7}, "n.webp"},
        {"png", {1, 2}, "n.png"},
        {"WebP", {}, "n.WebP"},  // used unchanged; an empty list makes an empty file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto a = save_thumb_bytes(local, "n", c.bytes, c.ext);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.value.get<std::string>(), (dir / c.file).string());
        EXPECT_EQ(read_bytes(dir / c.file), c.bytes);
    }
    // The "png" write left the webp alone; a second save replaces the file whole.
    EXPECT_EQ(read_bytes(dir / "n.webp"), (std::vector<std::uint8_t>{0, 255, 7}));
    // A second save with fewer bytes must leave only those bytes, not the tail of the old content.
    ASSERT_TRUE(save_thumb_bytes(local, "n", {9}, std::nullopt).ok);
    EXPECT_EQ(read_bytes(dir / "n.webp"), std::vector<std::uint8_t>{9});
    EXPECT_EQ(names_in_dir(), (std::vector<std::string>{"n.WebP", "n.png", "n.webp"}));
}

// The answer replaces byte 0xE9 with U+FFFD (encoded as EF BF BD), while the file itself is
// created under the real byte path.
TEST_F(ThumbFiles, AnsweredPathsReplaceWhatIsNotUtf8) {
    const fs::path odd = tmp / "caf\xe9";  // Latin-1, not UTF-8
    const auto a = save_thumb_bytes(odd, "n", {1}, std::nullopt);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value.get<std::string>(), tmp.path().string() + "/caf\xef\xbf\xbd/thumb/n.webp");
    EXPECT_TRUE(fs::exists(odd / "thumb" / "n.webp"));
}
