/*
 * Tests the thumb_cache functions over local/thumb, list_thumb_ids, thumb_dir_size and
 * list_thumb_entries, plus add_saturating. Each of the three answers a CommandAnswer whose value
 * is JSON or whose error is the system's text. A missing directory is created and counts as empty.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include <unistd.h>

#include "fixtures.h"
#include "thumbs/thumb_cache.h"

using namespace thumbs;
using namespace thumbs_test;

namespace {

std::vector<std::string> sorted_ids(const platform::CommandAnswer& a) {
    std::vector<std::string> ids;
    // Directory order is not fixed, so ids are sorted before comparing.
    for (const auto& v : a.value) ids.push_back(v.get<std::string>());
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

TEST(ThumbCache, AnEmptyOrMissingDirectoryIsMadeAndMeasuresNothing) {
    TempDir tmp;
    const auto local = tmp / "a" / "b";
    // The missing parents a and b are made along with thumb.
    const auto ids = list_thumb_ids(local);
    ASSERT_TRUE(ids.ok) << ids.error;
    EXPECT_EQ(ids.value, platform::Json::array());
    EXPECT_TRUE(fs::is_directory(local / "thumb"));
    const auto size = thumb_dir_size(local);
    ASSERT_TRUE(size.ok) << size.error;
    EXPECT_EQ(size.value.get<std::uint64_t>(), 0u);
}

TEST(ThumbCache, ListsEveryEntryAndSumsOnlyFilesThatAreNotLinks) {
    TempDir tmp;
    const auto dir = tmp / "thumb";
    fs::create_directories(dir / "sub");
    const struct {
        std::string name;
        std::size_t size;
    } files[] = {
        {"a.webp", 100}, {"a.png", 20}, {"b.c.webp", 3}, {".webp", 4}, {"x.", 5},
        {"bad\xff.webp", 7},  // listed never, summed still
        {"ok.\xff", 11},       // the id is valid, the extension need not be
    };
    std::uint64_t expected = 0;
    for (const auto& f : files) {
        write_bytes(dir / f.name, std::vector<std::uint8_t>(f.size, 1));
        expected += f.size;
    }
    // Neither the 1000 bytes inside sub nor the link is added to expected: only regular files
    // directly in thumb are summed, though sub and link still give ids.
    write_bytes(dir / "sub" / "inside.webp", std::vector<std::uint8_t>(1000, 1));
    fs::create_symlink(dir / "a.webp", dir / "link.webp");

    const auto ids = list_thumb_ids(tmp.path());
    ASSERT_TRUE(ids.ok) << ids.error;
    // a.webp and a.png both give "a"; invalid UTF-8 in the id part drops the entry from the list.
    EXPECT_EQ(sorted_ids(ids), (std::vector<std::string>{".webp", "a", "a", "b.c", "link", "ok", "sub", "x"}));

    const auto size = thumb_dir_size(tmp.path());
    ASSERT_TRUE(size.ok) << size.error;
    EXPECT_EQ(size.value.get<std::uint64_t>(), expected);
}

TEST(ThumbCache, EntriesTellTheirKindAndWhetherDeletingTheirIdRemovesThem) {
    TempDir tmp;
    const auto dir = tmp / "thumb";
    fs::create_directories(dir / "sub");
    fs::create_directories(dir / "d.png");
    for (const char* name : {"a.webp", "a.png", "b.c.jpg", "x.gif", ".webp", "x.", "n.WEBP", "bad\xff.webp"})
        write_bytes(dir / name, {1});
    fs::create_symlink(dir / "a.webp", dir / "link.webp");

    const auto a = list_thumb_entries(tmp.path());
    ASSERT_TRUE(a.ok) << a.error;
    std::vector<std::string> seen;
    for (const auto& e : a.value)
        seen.push_back(e["name"].get<std::string>() + " " + e["id"].get<std::string>() + " " +
                       e["kind"].get<std::string>() + (e["thumb"].get<bool>() ? " thumb" : ""));
    std::sort(seen.begin(), seen.end());
    // n.WEBP is not marked thumb, so in what the test shows that mark depends on case; folders and
    // links report their own kind.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        ".webp .webp file", "a.png a file thumb", "a.webp a file thumb", "b.c.jpg b.c file thumb",
                        "d.png d folder", "link.webp link link", "n.WEBP n file", "sub sub folder", "x. x file",
                        "x.gif x file"}));
}

TEST(ThumbCache, AnUnreadableDirectoryGivesTheSystemText) {
    TempDir tmp;
    fs::create_directories(tmp / "thumb");
    // Others may read and enter tmp, so a child running as nobody reaches thumb, whose own
    // permissions are removed.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(tmp / "thumb", fs::perms::none);
    const auto check = [&] {
        const std::string text = "Permission denied (os error 13)";
        const bool ok = list_thumb_ids(tmp.path()).error == text && thumb_dir_size(tmp.path()).error == text &&
                        list_thumb_entries(tmp.path()).error == text;
        _exit(ok ? 0 : 1);
    };
    // Root reads every directory, so a root run checks as "nobody" in a child.
    const auto as_plain_user = [&] {
        // Exit code 2 tells a failed setuid apart from a wrong error text.
        if (::geteuid() == 0 && ::setuid(65534) != 0) _exit(2);
        check();
    };
    EXPECT_EXIT(as_plain_user(), ::testing::ExitedWithCode(0), "");
}

TEST(ThumbCache, SizesSaturateInsteadOfWrapping) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::uint64_t a, b, sum;
    } cases[] = {{0, 0, 0}, {1, 2, 3}, {max - 1, 1, max}, {max - 1, 5, max}, {max, max, max}};
    for (const auto& c : cases) EXPECT_EQ(add_saturating(c.a, c.b), c.sum) << c.a << " + " << c.b;
}
