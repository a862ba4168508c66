/*
 * Exercises the low-level file helpers against a fresh temporary folder per test: bounded reading,
 * descriptor ownership, atomic replacement of a file, and private folder creation. Each case
 * checks both the errno-style result and what is left on disk, so a failure that also leaves stray
 * files or changed modes is caught.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Counts the names in dir, used to show that atomic writes leave no temporary file beside the
// target.
std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The file holds 100003 bytes. A limit of exactly 100003 succeeds, 100002 gives EFBIG, and
// UINT64_MAX reads the whole file. Each case opens afresh, so each read starts at offset 0.
TEST(FileIo, ReadsToTheEndWithinTheLimit) {
    TempDir tmp;
    write_bytes(tmp / "f", std::string(100000, 'x') + "end");
    struct Case {
        std::uint64_t limit;
        int error;
    };
    for (Case c : {Case{100003, 0}, Case{100002, EFBIG}, Case{UINT64_MAX, 0}}) {
        platform::FileDescriptor fd(::open((tmp / "f").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(platform::read_to_end(fd.get(), bytes, c.limit), c.error) << c.limit;
        if (c.error == 0) {
            EXPECT_EQ(bytes.size(), 100003u);
        }
    }
}

// Once the owner's scope ends, fcntl on the raw number fails with EBADF, showing the owner closed
// it.
TEST(FileIo, TheDescriptorIsClosedWithItsOwner) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    { platform::FileDescriptor fd(raw); }
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// A write without a mode keeps the 0640 set by chmod between writes. Writing over a non-empty
// folder fails, leaving only the file and the folder. A missing parent folder gives ENOENT.
TEST(FileIo, AtomicWritesSetOrKeepTheModeAndLeaveNothingBehind) {
    TempDir tmp;
    const fs::path file = tmp / "a.json";
    ASSERT_EQ(platform::write_file_atomically(file, "one", 0600), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(platform::write_file_atomically(file, "two"), 0);
    EXPECT_EQ(read_bytes(file), "two");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(tmp.path), 1u);

    // The rename fails (a folder stands there): the old contents stay and no temporary file.
    fs::create_directories(tmp / "dir" / "inner");
    EXPECT_NE(platform::write_file_atomically(tmp / "dir", "x"), 0);
    EXPECT_EQ(entries(tmp.path), 2u);
    EXPECT_EQ(platform::write_file_atomically(tmp / "missing" / "b", "x"), ENOENT);
}

// A second call narrows a folder widened to 0755 back to owner-only, and a regular file standing
// at the path is an error.
TEST(FileIo, PrivateFolderIsMadeAndNarrowed) {
    TempDir tmp;
    const fs::path dir = tmp / "a/b";
    ASSERT_EQ(platform::ensure_private_folder(dir), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(platform::ensure_private_folder(dir), 0);
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    write_bytes(tmp / "file", "");
    EXPECT_NE(platform::ensure_private_folder(tmp / "file"), 0);
}

// A link to a folder gives ELOOP and its target keeps 0755. Run as root, a folder handed to
// another owner gives EPERM and is likewise left unchanged.
TEST(FileIo, PrivateFolderRefusesALinkOrAnotherUsersFolderAndChangesNothing) {
    TempDir tmp;
    fs::create_directories(tmp / "target");
    ASSERT_EQ(::chmod((tmp / "target").c_str(), 0755), 0);
    fs::create_directory_symlink(tmp / "target", tmp / "link");
    EXPECT_EQ(platform::ensure_private_folder(tmp / "link"), ELOOP);
    struct stat st{};
    ASSERT_EQ(::stat((tmp / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    if (::getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    ASSERT_EQ(::chown((tmp / "target").c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::ensure_private_folder(tmp / "target"), EPERM);
    ASSERT_EQ(::stat((tmp / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Expects the C library's own message for ENOENT, not a text of the helper's.
TEST(FileIo, ErrorTextIsTheSystems) {
    EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory");
}

}  // namespace
