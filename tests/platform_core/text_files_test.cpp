/*
 * Tests read_text_file and write_text_file against a PathScope that admits only the fixture's
 * inside folder. The cases cover invalid UTF-8 being replaced, a single leading byte order mark
 * being dropped, replacement that keeps permission bits and leaves no stray file, and the exact
 * error text for each refused path. Each test gets its own TempDir, so files never carry over
 * between tests.
 */
#include "platform/text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_scope.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

class TextFilesTest : public testing::Test {
protected:
    void SetUp() override {
        // Only paths under inside are allowed, and outside.txt, one level up, is the target of
        // every escape attempt.
        scope.allow_resolved_pattern(tmp.path.string() + "/inside/**");
        fs::create_directories(inside / "folder");
        write_bytes(tmp / "outside.txt", "secret");
    }
    TempDir tmp;
    // Members initialise in declaration order, so tmp already exists when inside is built from it.
    fs::path inside = tmp / "inside";
    platform::PathScope scope;
};

TEST_F(TextFilesTest, ReadsTextWithInvalidBytesReplaced) {
    write_bytes(inside / "a.txt", "caf\xC3\xA9 \xFF!");
    auto r = platform::read_text_file(scope, (inside / "a.txt").string());
    ASSERT_TRUE(r.ok) << r.error;
    // The lone 0xFF becomes U+FFFD, written as EF BF BD, while the valid two-byte é passes through
    // unchanged.
    EXPECT_EQ(r.text, "caf\xC3\xA9 \xEF\xBF\xBD!");
}

TEST_F(TextFilesTest, DropsALeadingByteOrderMarkOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xEF\xBB\xBF{\"notes\": []}", "{\"notes\": []}"},
        {"\xEF\xBB\xBF", ""},
        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},                     // inside the text it is text
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},          // one mark, then a character
        {"\xEF\xBB", "\xEF\xBF\xBD"},                             // a cut mark is no mark
    };
    for (const auto& [bytes, text] : cases) {
        write_bytes(inside / "bom.json", bytes);
        auto r = platform::read_text_file(scope, (inside / "bom.json").string());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.text, text);
    }
}

TEST_F(TextFilesTest, WriteReplacesAtomicallyAndKeepsTheMode) {
    fs::path file = inside / "export.json";
    ASSERT_EQ(platform::write_text_file(scope, file.string(), "first"), std::nullopt);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(platform::write_text_file(scope, file.string(), "second"), std::nullopt);
    EXPECT_EQ(read_bytes(file), "second");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Exactly two entries remain, folder and export.json, so neither write left a temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(inside), fs::directory_iterator()), 2);
}

TEST_F(TextFilesTest, Refusals) {
    // Sparse: the size is what counts, not the blocks.
    fs::path big = inside / "big.txt";
    write_bytes(big, "");
    // resize_file extends the empty file without writing data, giving a size one byte over the
    // read limit.
    fs::resize_file(big, platform::kTextFileReadLimit + 1);
    fs::path fifo = inside / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const std::string escape = inside.string() + "/../outside.txt";
    struct Case {
        bool write;
        std::string path, error;
    };
    const Case cases[] = {
        {false, escape, "forbidden path: " + escape},
        {true, escape, "forbidden path: " + escape},
        {false, "relative.txt", "forbidden path: relative.txt"},
        {false, (inside / "folder").string(), "Is a directory"},
        {true, (inside / "folder").string(), "Is a directory"},
        {false, (inside / "missing.txt").string(), "No such file or directory"},
        {true, (inside / "no/such/folder.txt").string(), "No such file or directory"},
        {false, fifo.string(), "not a regular file: " + fifo.string()},
        {false, big.string(), "file is larger than 64 MiB: " + big.string()},
    };
    for (const auto& c : cases) {
        // write_text_file returns an optional error that is empty on success, while read_text_file
        // returns a result that carries its error text.
        std::string error = c.write ? platform::write_text_file(scope, c.path, "x").value_or("")
                                    : platform::read_text_file(scope, c.path).error;
        EXPECT_EQ(error, c.error) << (c.write ? "write " : "read ") << c.path;
    }
    // Neither the escaping read nor the escaping write may have touched the file outside the
    // scope.
    EXPECT_EQ(read_bytes(tmp / "outside.txt"), "secret");
}

}  // namespace
