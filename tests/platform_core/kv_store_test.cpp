/*
 * Tests KvStore and StoreRegistry, which hold one JSON object per file and write it when asked.
 * The registry hands out one store per resolved path, read at open or earlier through read_ahead.
 * A file that cannot be used as it stands is set aside in a corrupt- copy. Changes reach the
 * store's document at once and a writer's copy that saves serialise, through a temporary file that
 * leaves nothing behind. Tests check file text, folder contents, modes and stderr after each open
 * and save.
 */
#include "platform/kv_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <thread>

#include "kv_store_save.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// Sorted, so expectations do not depend on directory order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Saves indent by two spaces and end with a newline. Keys keep insertion order: setting an
// existing key keeps its place, while a new key goes last. The missing app folder is made on save.
TEST(KvStore, RoundTripInTheFileFormAndKeyOrder) {
    TempDir tmp;
    fs::path file = tmp / "app/notes.json";  // the folder does not exist yet
    {
        platform::StoreRegistry registry;
        auto opened = registry.open(file);
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_FALSE(opened.store->get("notes"));
        opened.store->set("notes", Json::array({{{"id", "a"}, {"x", -3.5}}}));
        opened.store->set("mode", {{"zOrder", "top"}, {"transparent", false}});
        opened.store->set("first-launch-seen", true);
        ASSERT_EQ(save_store(*opened.store), std::nullopt);
    }
    EXPECT_EQ(read_bytes(file),
              "{\n"
              "  \"notes\": [\n"
              "    {\n"
              "      \"id\": \"a\",\n"
              "      \"x\": -3.5\n"
              "    }\n"
              "  ],\n"
              "  \"mode\": {\n"
              "    \"zOrder\": \"top\",\n"
              "    \"transparent\": false\n"
              "  },\n"
              "  \"first-launch-seen\": true\n"
              "}\n");

    // A second registry reopens the written file, showing the text reads back as the values set.
    platform::StoreRegistry registry;
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("mode"), Json({{"zOrder", "top"}, {"transparent", false}}));
    store->set("folders", Json::array({"b"}));
    store->set("notes", Json::array());  // keeps its place
    ASSERT_EQ(save_store(*store), std::nullopt);
    auto reread = platform::parse_page_json(read_bytes(file));
    ASSERT_TRUE(reread);
    std::vector<std::string> keys;
    for (const auto& [k, _] : reread->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"notes", "mode", "first-launch-seen", "folders"}));
    EXPECT_EQ(names_in(tmp / "app"), std::vector<std::string>{"notes.json"});  // no temp left
}

// Precondition: the file parses and holds notes, which each caller ensures with a successful save
// first.
Json notes_in(const fs::path& file) { return platform::parse_page_json(read_bytes(file))->at("notes"); }

// A note record of fixed shape, so expected lists stay short to write.
Json record(const std::string& id, const std::string& text) {
    return {{"id", id}, {"kind", "text"}, {"x", 1}, {"contentHTML", text}};
}

// One record's change reaches the store's document at once and the file at the next write,
// which serialises the writer's own copy: the same list as a whole set would have written.
TEST(KvStore, RecordChangesReachTheFileAsAWholeSetWould) {
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    platform::StoreRegistry registry;
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    using C = platform::StoreChange;
    store->set("notes", Json::array({record("a", "<div>héllo 😀 world</div>"), record("b", "")}));
    ASSERT_EQ(save_store(*store), std::nullopt);
    struct Step {
        C change;
        Json expected;  // the list after it
    };
    // "😀" is one character of two UTF-16 units; offsets count units, as the page does.
    std::vector<Step> steps;
    // The splice arguments are offset, units removed, the text's expected length in UTF-16 units,
    // and inserted text. "<div>héllo 😀 world</div>" is 25 units, and offset 13 lies just after the
    // emoji's two units, so "!" lands there.
    steps.push_back({C::splice_record("notes", "a", "contentHTML", 13, 0, 25, "!"),
                     Json::array({record("a", "<div>héllo 😀! world</div>"), record("b", "")})});
    // "héllo" is 5 units starting at offset 5, and after the "!" the text is 26 units long.
    steps.push_back({C::splice_record("notes", "a", "contentHTML", 5, 5, 26, "ciao"),
                     Json::array({record("a", "<div>ciao 😀! world</div>"), record("b", "")})});
    // The patch sets x, drops kind through a null and appends folder. id stays b even though the
    // patch names z.
    steps.push_back({C::patch_record("notes", "b", {{"x", 7}, {"kind", nullptr}, {"folder", "f"}, {"id", "z"}}),
                     Json::array({record("a", "<div>ciao 😀! world</div>"),
                                  {{"id", "b"}, {"x", 7}, {"contentHTML", ""}, {"folder", "f"}}})});
    // A set under an id not in the list appends the record, while a set under an existing id
    // replaces it in place.
    steps.push_back({C::set_record("notes", "c", record("c", "new")),
                     Json::array({record("a", "<div>ciao 😀! world</div>"),
                                  {{"id", "b"}, {"x", 7}, {"contentHTML", ""}, {"folder", "f"}}, record("c", "new")})});
    steps.push_back({C::set_record("notes", "b", record("b", "whole")),
                     Json::array({record("a", "<div>ciao 😀! world</div>"), record("b", "whole"), record("c", "new")})});
    steps.push_back({C::remove_record("notes", "a"), Json::array({record("b", "whole"), record("c", "new")})});
    // Each step is checked in memory and then in the file, so a change that reached the document
    // but not the writer's copy shows as a mismatch.
    for (auto& step : steps) {
        ASSERT_EQ(store->change(step.change), std::nullopt);
        EXPECT_EQ(store->get("notes"), step.expected);
        ASSERT_EQ(save_store(*store), std::nullopt);
        EXPECT_EQ(notes_in(file), step.expected);
    }
}

// Every refusal carries a reason phrase and must leave notes, and the file, exactly as before.
// List items that are not records, or whose id is not a string, do not block changes to others.
TEST(KvStore, ARecordChangeThatDoesNotFitLeavesTheStoreAsItWas) {
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    platform::StoreRegistry registry;
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    using C = platform::StoreChange;
    const Json list = Json::array({record("a", "ab😀cd"), "not a record", {{"id", 5}}});
    store->set("notes", list);
    store->set("mode", {{"zOrder", "top"}});
    ASSERT_EQ(save_store(*store), std::nullopt);
    const std::string before = read_bytes(file);
    // "ab😀cd" is 6 units, with the pair at 2 and 3. Starting at 3, or removing one unit at 2,
    // splits it. A length of 5, or removing 2 units at 5, which runs past the end, does not match
    // the text.
    const std::pair<C, const char*> refused[] = {
        {C::splice_record("notes", "a", "contentHTML", 0, 1, 5, "x"), "another text"},  // "ab😀cd" is 6 units
        {C::splice_record("notes", "a", "contentHTML", 3, 0, 6, "x"), "cuts a character"},  // inside the pair
        {C::splice_record("notes", "a", "contentHTML", 2, 1, 6, ""), "cuts a character"},
        {C::splice_record("notes", "a", "contentHTML", 5, 2, 6, ""), "another text"},
        {C::splice_record("notes", "a", "x", 0, 0, 1, ""), "no text"},
        {C::splice_record("notes", "q", "contentHTML", 0, 0, 0, ""), "no record"},
        {C::patch_record("notes", "q", {{"x", 1}}), "no record"},
        {C::remove_record("notes", "q"), "no record"},
        {C::set_record("notes", "a", record("b", "")), "with the id a"},
        {C::set_record("notes", "a", Json::array()), "with the id a"},
        {C::patch_record("mode", "a", {{"x", 1}}), "holds no list"},
        {C::remove_record("folders", "a"), "holds no list"},
    };
    for (const auto& [change, why] : refused) {
        auto err = store->change(change);
        ASSERT_TRUE(err) << why;
        EXPECT_NE(err->find(why), std::string::npos) << *err;
        EXPECT_EQ(store->get("notes"), list);
    }
    ASSERT_EQ(save_store(*store), std::nullopt);
    EXPECT_EQ(read_bytes(file), before);
    // The pair whole is fine.
    ASSERT_EQ(store->change(C::splice_record("notes", "a", "contentHTML", 2, 2, 6, "c")), std::nullopt);
    EXPECT_EQ(store->get("notes")->at(0).at("contentHTML"), "abccd");
}

// The file is written off the thread that changes the store: changes made while a write runs
// are in the next write, and one write at exit after the others holds them all.
TEST(KvStore, ChangesMadeDuringAWriteReachTheNextOne) {
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    platform::StoreRegistry registry;
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    // With 4 MiB of text each save serialises a large document, so the 500 splices below run while
    // writes go on in the writer thread.
    const std::string big(4 << 20, 'x');
    store->set("notes", Json::array({record("a", big)}));
    std::thread writer([&] {
        // ASSERT inside the lambda returns only from the lambda, so a failed save ends the
        // writer's loop, not the test.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(save_store(*store), std::nullopt);
    });
    // units tracks the text length: each splice appends "y" at the end and passes the current
    // length, which grows by one each round.
    std::size_t units = big.size();
    for (int i = 0; i < 500; ++i, ++units)
        ASSERT_EQ(store->change(platform::StoreChange::splice_record("notes", "a", "contentHTML", units, 0, units, "y")),
                  std::nullopt);
    writer.join();
    // The final save_all must hold all 500 appends, whatever the writer's last save saw.
    EXPECT_TRUE(registry.save_all().empty());
    EXPECT_EQ(notes_in(file), store->get("notes"));
    EXPECT_EQ(notes_in(file).at(0).at("contentHTML"), big + std::string(500, 'y'));
}

// Both paths resolve to one file, so the registry returns one shared store. A set through either
// is seen by the other, and nothing is written before a save.
TEST(KvStore, WindowsShareOneStoreBeforeAnySave) {
    TempDir tmp;
    platform::StoreRegistry registry;
    auto controller = registry.open(tmp / "notes.json").store;
    auto manager = registry.open(tmp / "sub/../notes.json").store;
    ASSERT_TRUE(controller && manager);
    controller->set("notes", Json::array({"n1"}));
    EXPECT_EQ(manager->get("notes"), Json::array({"n1"}));
    manager->set("folders", Json::array({"f"}));
    EXPECT_EQ(controller->get("folders"), Json::array({"f"}));
    EXPECT_FALSE(fs::exists(tmp / "notes.json"));
}

// Truncated JSON, a top-level array, a string and bytes that are not UTF-8 are each moved to a
// notes.json.corrupt- copy, with one stderr line, and the store starts empty. The first save
// writes {} and leaves the copy as it was.
TEST(KvStore, UnreadableFileIsSetAsideAndTheStoreStartsEmpty) {
    for (const std::string bad : {"{\"notes\": [", "[1, 2]", "\"text\"", "\xFF\xFE"}) {
        TempDir tmp;
        fs::path file = tmp / "notes.json";
        write_bytes(file, bad);
        platform::StoreRegistry registry;
        testing::internal::CaptureStderr();
        auto opened = registry.open(file);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_FALSE(opened.store->get("notes"));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

        auto names = names_in(tmp.path);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("notes.json.corrupt-")) << names[0];
        EXPECT_EQ(read_bytes(tmp / names[0]), bad);

        ASSERT_EQ(save_store(*opened.store), std::nullopt);
        EXPECT_EQ(read_bytes(file), "{}\n");
        EXPECT_EQ(read_bytes(tmp / names[0]), bad);
    }
}

// Zero bytes count as an empty object rather than a corrupt file, so nothing is set aside.
TEST(KvStore, EmptyFileIsAnEmptyStore) {
    TempDir tmp;
    write_bytes(tmp / "notes.json", "");
    platform::StoreRegistry registry;
    auto opened = registry.open(tmp / "notes.json");
    ASSERT_TRUE(opened.store);
    EXPECT_FALSE(opened.store->get("notes"));
    EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"notes.json"});
}

// The leftover temporary name carries pid 1, a live process, so the open leaves it. A 4096-byte
// file size limit then makes the 1 MiB write fail while the old file stays whole.
TEST(KvStore, InterruptedSaveLeavesTheOldFileWhole) {
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    const std::string old = "{\n  \"notes\": []\n}\n";
    write_bytes(file, old);
    // What a crash between writing and renaming leaves behind.
    write_bytes(tmp / ".notes.json.tmp-1-0-0", "{\"notes\": [\"half");

    platform::StoreRegistry registry;
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("notes"), Json::array());
    store->set("notes", Json::array({std::string(1 << 20, 'x')}));

    // A file size limit makes the write of the temporary file fail half way.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // If SIGXFSZ were not ignored, passing RLIMIT_FSIZE would end the test process instead of
    // failing the write.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto error = save_store(*store);
    // Limit and handler are restored before any assertion, so a failing check cannot leave them in
    // force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "File too large");
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{".notes.json.tmp-1-0-0", "notes.json"}));

    ASSERT_EQ(save_store(*store), std::nullopt);
    auto saved_now = platform::parse_page_json(read_bytes(file));
    ASSERT_TRUE(saved_now);
    // With the limit lifted, the same save writes the full 1 MiB string.
    EXPECT_EQ((*saved_now)["notes"][0].get<std::string>().size(), 1u << 20);
}

// Whether the folder and file start absent or as 0755 and 0644, a save leaves the folder 0700 and
// the file 0600.
TEST(KvStore, SavesArePrivateToTheUserAlsoOverAFileOthersCouldRead) {
    TempDir tmp;
    const fs::path folder = tmp / "app";
    auto mode_of = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    for (bool existing : {false, true}) {
        fs::remove_all(folder);
        if (existing) {
            fs::create_directories(folder);
            write_bytes(folder / "notes.json", "{}");
            fs::permissions(folder, fs::perms(0755));
            fs::permissions(folder / "notes.json", fs::perms(0644));
        }
        platform::StoreRegistry registry;
        auto store = registry.open(folder / "notes.json").store;
        ASSERT_TRUE(store);
        store->set("k", existing);
        ASSERT_EQ(save_store(*store), std::nullopt);
        EXPECT_EQ(mode_of(folder), fs::perms::owner_all) << existing;
        EXPECT_EQ(mode_of(folder / "notes.json"), fs::perms::owner_read | fs::perms::owner_write) << existing;
    }
}

// b's path runs through a regular file, so its save fails while a's succeeds. save_all tries both
// and reports only b, with a message that starts with b's path.
TEST(KvStore, SaveAllWritesEveryStoreAndReportsFailures) {
    TempDir tmp;
    platform::StoreRegistry registry;
    auto a = registry.open(tmp / "a.json").store;
    auto b = registry.open(tmp / "blocker/b.json").store;
    ASSERT_TRUE(a && b);
    write_bytes(tmp / "blocker", "a file where the folder should be");
    a->set("k", 1);
    auto errors = registry.save_all();
    EXPECT_EQ(read_bytes(tmp / "a.json"), "{\n  \"k\": 1\n}\n");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].store, b);
    EXPECT_TRUE(errors[0].message.starts_with((tmp / "blocker/b.json").string() + ": ")) << errors[0].message;

    // What cannot be saved where it belongs is kept elsewhere, whole.
    b->set("notes", Json::array({"kept"}));
    // save_copy_in writes the whole store into another folder under a fresh b.json.recovered- name
    // each time. It returns an empty path when that folder cannot be made.
    auto copy = b->save_copy_in(tmp / "state/app");
    ASSERT_FALSE(copy.path.empty()) << copy.error;
    EXPECT_EQ(copy.path.parent_path(), tmp / "state/app");
    EXPECT_TRUE(copy.path.filename().string().starts_with("b.json.recovered-")) << copy.path;
    EXPECT_EQ(read_bytes(copy.path), "{\n  \"notes\": [\n    \"kept\"\n  ]\n}\n");
    auto second = b->save_copy_in(tmp / "state/app");
    EXPECT_NE(second.path, copy.path);  // never over an earlier copy
    EXPECT_TRUE(b->save_copy_in(tmp / "blocker/state").path.empty());
}

// A folder and a FIFO at the store path fail to read with "Is a directory" and "Invalid argument".
// Each store opens empty, but every save then fails with the same text, leaving the folder's
// contents and the FIFO in place.
TEST(KvStore, AFileThatCannotBeReadIsNeverSavedOver) {
    TempDir tmp;
    fs::create_directory(tmp / "folder.json");
    fs::create_directory(tmp / "folder.json/inside");
    ASSERT_EQ(::mkfifo((tmp / "fifo.json").c_str(), 0600), 0);
    for (const auto& [name, error] : {std::pair{"folder.json", "Is a directory"}, {"fifo.json", "Invalid argument"}}) {
        platform::StoreRegistry registry;
        testing::internal::CaptureStderr();
        auto opened = registry.open(tmp / name);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(error), std::string::npos) << err;
        EXPECT_FALSE(opened.store->get("notes"));
        opened.store->set("notes", Json::array());
        auto saved = save_store(*opened.store);
        ASSERT_TRUE(saved);
        EXPECT_NE(saved->find(error), std::string::npos) << *saved;
    }
    EXPECT_TRUE(fs::is_directory(tmp / "folder.json/inside"));
    EXPECT_TRUE(fs::is_fifo(tmp / "fifo.json"));
    platform::StoreRegistry registry;
    EXPECT_FALSE(registry.open("notes.json").store);  // relative
}

// With RLIMIT_NOFILE at 0 the open fails with EMFILE's text and keeps no store for the path, so a
// later open reads the file afresh.
TEST(KvStore, OpenFailsWithoutKeepingAnythingWhileNoDescriptorIsLeft) {
    TempDir tmp;
    write_bytes(tmp / "notes.json", "{\"notes\": [1]}");
    platform::StoreRegistry registry;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    auto opened = registry.open(tmp / "notes.json");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(opened.store);
    EXPECT_EQ(opened.error, "Too many open files");
    auto again = registry.open(tmp / "notes.json");
    ASSERT_TRUE(again.store);
    EXPECT_EQ(again.store->get("notes"), Json::array({1}));
}

// The forked child exits and is reaped, so its pid names no live process. Temporary files for this
// store carrying that pid go at open. Those with the live parent's pid, another store's name or a
// non-numeric pid stay.
TEST(KvStore, StaleTemporaryFilesGoWhenTheStoreOpens) {
    TempDir tmp;
    pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string dead = ".notes.json.tmp-" + std::to_string(ended) + "-0-12";
    const std::string live = ".notes.json.tmp-" + std::to_string(::getppid()) + "-3-4";
    const std::string others[] = {".other.json.tmp-" + std::to_string(ended) + "-0-1", ".notes.json.tmp-x-1", "notes.json"};
    for (const auto& name : {dead, live}) write_bytes(tmp / name, "{\"half");
    for (const auto& name : others) write_bytes(tmp / name, "{}");
    platform::StoreRegistry registry;
    ASSERT_TRUE(registry.open(tmp / "notes.json").store);
    std::vector<std::string> expected{others[0], others[1], live, "notes.json"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(tmp.path), expected);
}

// Saves follow a link to its target, even a dangling one, and leave the link itself in place. A
// corrupt target is moved aside in the target's folder, not the link's.
TEST(KvStore, AStoreFileThatIsALinkIsWrittenAtItsTarget) {
    TempDir tmp;
    fs::create_directories(tmp / "synced");
    fs::create_directories(tmp / "app");
    write_bytes(tmp / "synced/notes.json", "{\"notes\": [\"a\"]}");
    fs::create_symlink("../synced/notes.json", tmp / "app/notes.json");
    fs::create_symlink(tmp / "synced/nowhere.json", tmp / "app/dangling.json");
    {
        platform::StoreRegistry registry;
        auto store = registry.open(tmp / "app/notes.json").store;
        ASSERT_TRUE(store);
        EXPECT_EQ(store->get("notes"), Json::array({"a"}));
        store->set("notes", Json::array({"b"}));
        ASSERT_EQ(save_store(*store), std::nullopt);
        auto dangling = registry.open(tmp / "app/dangling.json").store;
        ASSERT_TRUE(dangling);
        dangling->set("k", 1);
        ASSERT_EQ(save_store(*dangling), std::nullopt);
    }
    EXPECT_TRUE(fs::is_symlink(tmp / "app/notes.json"));
    EXPECT_TRUE(fs::is_symlink(tmp / "app/dangling.json"));
    EXPECT_EQ(read_bytes(tmp / "synced/notes.json"), "{\n  \"notes\": [\n    \"b\"\n  ]\n}\n");
    EXPECT_EQ(read_bytes(tmp / "synced/nowhere.json"), "{\n  \"k\": 1\n}\n");
    EXPECT_EQ(names_in(tmp / "app"), (std::vector<std::string>{"dangling.json", "notes.json"}));

    // An unreadable target is set aside beside itself; the link stays for the next save.
    write_bytes(tmp / "synced/notes.json", "{\"notes\": [");
    testing::internal::CaptureStderr();
    platform::StoreRegistry registry;
    auto store = registry.open(tmp / "app/notes.json").store;
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store);
    ASSERT_EQ(save_store(*store), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(tmp / "app/notes.json"));
    auto names = names_in(tmp / "synced");
    ASSERT_EQ(names.size(), 3u);
    // Sorted, notes.json comes first, its corrupt copy second and nowhere.json last.
    EXPECT_TRUE(names[1].starts_with("notes.json.corrupt-")) << names[1];
    EXPECT_EQ(read_bytes(tmp / "synced" / names[1]), "{\"notes\": [");
}

// The rules require notes to be an array and give folders a default of []. A wrong notes type,
// null included, sets the whole file aside. A wrong folders type keeps the file and the notes,
// reads folders as [] and leaves a corrupt- copy. Keys the rules do not name pass through.
TEST(KvStore, AKeyOfTheWrongTypeSetsTheFileAsideOrReadsAsItsDefault) {
    const platform::KeyRules rules{{{"notes", "array"}}, {{"folders", Json::array()}}};
    enum Outcome { used, set_aside, default_read };
    const std::pair<std::string, Outcome> cases[] = {
        {R"({"notes": {"id": "a"}})", set_aside},
        {R"({"notes": null, "folders": []})", set_aside},
        {R"({"notes": [{"id": "a"}], "folders": "work"})", default_read},
        {R"({"folders": {}, "notes": [{"id": "a"}]})", default_read},
        {R"({"notes": [], "folders": [3]})", used},
        {R"({"mode": "whatever"})", used},
    };
    for (const auto& [text, outcome] : cases) {
        TempDir tmp;
        write_bytes(tmp / "notes.json", text);
        platform::StoreRegistry registry;
        testing::internal::CaptureStderr();
        auto store = registry.open(tmp / "notes.json", rules).store;
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(store) << text;
        auto names = names_in(tmp.path);
        auto original = platform::parse_page_json(text);
        switch (outcome) {
            case set_aside:
                ASSERT_EQ(names.size(), 1u) << text;
                EXPECT_TRUE(names[0].starts_with("notes.json.corrupt-")) << text;
                EXPECT_EQ(read_bytes(tmp / names[0]), text);
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                EXPECT_EQ(store->get("notes"), std::nullopt);
                // Told once: the first load that asks hears where it is.
                EXPECT_EQ(store->take_set_aside_notice(), tmp / names[0]);
                EXPECT_EQ(store->take_set_aside_notice(), std::nullopt);
                break;
            case default_read:
                // The notes stay; the file as it was is kept in a copy, and stays until a save.
                ASSERT_EQ(names.size(), 2u) << text;
                EXPECT_EQ(names[0], "notes.json");
                EXPECT_TRUE(names[1].starts_with("notes.json.corrupt-")) << text;
                EXPECT_EQ(read_bytes(tmp / names[1]), text);
                EXPECT_EQ(read_bytes(tmp / "notes.json"), text);
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                EXPECT_EQ(store->get("notes"), original->at("notes"));
                EXPECT_EQ(store->get("folders"), Json::array());
                EXPECT_EQ(store->take_set_aside_notice(), std::nullopt);
                break;
            case used:
                EXPECT_EQ(names, std::vector<std::string>{"notes.json"}) << text;
                EXPECT_EQ(err, "");
                for (const auto& [key, value] : original->items()) EXPECT_EQ(store->get(key), value) << text;
                break;
        }
    }
}

// In a folder the user cannot write, the file cannot be set aside or copied. The store still
// opens, but its saves fail even after the folder is made writable, and the file stays as it was
// read.
TEST(KvStore, AFileThatCannotBeSetAsideInAReadOnlyFolderIsNeverSavedOver) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    const platform::KeyRules rules{{{"notes", "array"}}, {{"folders", Json::array()}}};
    for (std::string text : {R"({"notes": 5})", R"({"notes": [{"id": "a"}], "folders": 5})"}) {
        TempDir tmp;
        fs::create_directory(tmp / "app");
        write_bytes(tmp / "app/notes.json", text);
        fs::permissions(tmp / "app", fs::perms::owner_read | fs::perms::owner_exec);
        platform::StoreRegistry registry;
        testing::internal::CaptureStderr();
        auto store = registry.open(tmp / "app/notes.json", rules).store;
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(store) << text;
        fs::permissions(tmp / "app", fs::perms::owner_all);
        EXPECT_TRUE(save_store(*store).has_value()) << text;
        EXPECT_EQ(read_bytes(tmp / "app/notes.json"), text);
        EXPECT_EQ(names_in(tmp / "app"), std::vector<std::string>{"notes.json"});
    }
}

// refuse marks a key whose value never arrived. Saves still write what the store holds but return
// an error naming the key and the reason, and save_all reports the store as written. This lasts
// until the key is set again.
TEST(KvStore, AValueThatNeverReachedTheStoreFailsItsSavesUntilTheKeyIsSet) {
    TempDir tmp;
    platform::StoreRegistry registry;
    auto store = registry.open(tmp / "notes.json").store;
    ASSERT_TRUE(store);
    store->set("notes", Json::array({"old"}));
    store->refuse("notes", "message is larger than 64 MiB");
    // What the store holds is still written; the save says what it lacks.
    auto err = save_store(*store);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("\"notes\""), std::string::npos) << *err;
    EXPECT_NE(err->find("message is larger than 64 MiB"), std::string::npos) << *err;
    EXPECT_EQ(platform::parse_page_json(read_bytes(tmp / "notes.json"))->at("notes"), Json::array({"old"}));
    auto failures = registry.save_all();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].written);
    store->set("notes", Json::array({"new"}));
    EXPECT_EQ(save_store(*store), std::nullopt);
    EXPECT_TRUE(registry.save_all().empty());
}

// A folder's names and a stderr text with the folder and the times of kept copies left out.
std::string without_times(std::string text, const fs::path& dir) {
    text = std::regex_replace(text, std::regex(dir.string()), "DIR");
    return std::regex_replace(text, std::regex(R"(\.corrupt-[0-9TZ-]+)"), ".corrupt-TIME");
}

// What an open leaves: its error or the store's keys, what the folder holds and what stderr said;
// then the same after a change and a save.
std::string open_outcome(const std::string& content, bool read_ahead) {
    const platform::KeyRules rules{{{"notes", "array"}}, {{"folders", Json::array()}}};
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    if (content == "<folder>") fs::create_directory(file);
    else if (content != "<none>") write_bytes(file, content);
    platform::StoreRegistry registry;
    testing::internal::CaptureStderr();
    if (read_ahead) registry.read_ahead(file);
    auto opened = registry.open(file, rules);
    std::string out = testing::internal::GetCapturedStderr();
    // A failed open yields only its stderr and its error.
    if (!opened.store) return out + "error: " + opened.error;
    for (const char* key : {"notes", "folders", "mode"})
        out += std::string(key) + "=" + (opened.store->get(key) ? opened.store->get(key)->dump() : "absent") + "\n";
    // The notice is taken before the save, so it reflects the open alone.
    auto aside = opened.store->take_set_aside_notice();
    out += "aside=" + (aside ? aside->string() : "none") + "\n";
    opened.store->set("mode", "top");
    auto saved = save_store(*opened.store);
    out += "saved=" + saved.value_or("ok") + "\n";
    for (const auto& name : names_in(tmp.path))
        out += name + (fs::is_regular_file(tmp / name) ? ": " + read_bytes(tmp / name) : "") + "\n";
    return without_times(out, tmp.path);
}

// For each kind of content, the whole outcome text, stderr and folder listing included, must match
// whether or not the file was read ahead.
TEST(KvStore, AStoreReadAheadOpensAsTheSameFileReadAtTheOpen) {
    const std::string cases[] = {
        R"({"notes": [{"id": "a", "contentHTML": "<div>付箋</div>"}], "folders": ["f"], "mode": null})",
        R"({"notes": [{"id": "a"}], "folders": "work"})",  // a default read in place of "folders"
        R"({"notes": {"id": "a"}})",                       // set aside
        "{\"notes\": [",                                   // cut short
        "\xFF\xFE",
        "",
        "<none>",
        "<folder>",  // cannot be read: never saved over
    };
    for (const std::string& content : cases) {
        std::string plain = open_outcome(content, false);
        EXPECT_EQ(open_outcome(content, true), plain) << content;
        // Every case, the unreadable folder included, reaches the save step.
        EXPECT_NE(plain.find("saved="), std::string::npos) << plain;
    }
}

// take_read_text gives a key's text from the read-ahead file once. It gives none for a key read as
// its default, or one changed since by change or set. The save lays those changes over the
// read-ahead copy.
TEST(KvStore, AKeyReadAheadAnswersWithItsOwnTextOnceAndOnlyWhileUnchanged) {
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    write_bytes(file, R"({"notes": [{"id": "a", "text": "x\ty"}], "folders": {}, "mode": {"zOrder": "top"}, "seen": true})");
    platform::StoreRegistry registry;
    registry.read_ahead(file);
    testing::internal::CaptureStderr();
    auto store = registry.open(file, {{}, {{"folders", Json::array()}}}).store;
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->take_read_text("notes"), R"([{"id": "a", "text": "x\ty"}])");
    EXPECT_EQ(store->take_read_text("notes"), std::nullopt);  // once
    EXPECT_EQ(store->take_read_text("folders"), std::nullopt);  // read as its default, not as the file held it
    EXPECT_EQ(store->get("folders"), Json::array());
    EXPECT_EQ(store->take_read_text("absent"), std::nullopt);
    ASSERT_EQ(store->change(platform::StoreChange::patch_record("notes", "a", {{"text", "z"}})), std::nullopt);
    store->set("mode", "normal");
    EXPECT_EQ(store->take_read_text("mode"), std::nullopt);
    EXPECT_EQ(store->take_read_text("seen"), "true");
    // The writer's copy made ahead holds the file, with the changes made since laid over it.
    ASSERT_EQ(save_store(*store), std::nullopt);
    EXPECT_EQ(platform::parse_page_json(read_bytes(file)),
              Json::parse(R"({"notes": [{"id": "a", "text": "z"}], "folders": [], "mode": "normal", "seen": true})"));
}

// A write between read_ahead and open must win, so the store sees the new contents.
TEST(KvStore, AFileChangedAfterItsReadAheadIsReadAgainAtTheOpen) {
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    write_bytes(file, R"({"notes": [1]})");
    platform::StoreRegistry registry;
    registry.read_ahead(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // mostly read by now; the outcome is the same either way
    write_bytes(file, R"({"notes": [1, 2]})");
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    EXPECT_EQ(store->get("notes"), Json::array({1, 2}));
    auto text = store->take_read_text("notes");
    // Read text may be absent here; when present, it must be the current file's.
    if (text) EXPECT_EQ(*text, "[1, 2]");
}

// resolve_store_path accepts only a single plain name, dot-files included. It rejects an empty
// name, "." and "..", any slash, an absolute path and an embedded NUL.
TEST(KvStore, StoreNamesArePlainFileNames) {
    const fs::path app = "/home/u/.local/share/studio.kalvo.pinora";
    const std::pair<std::string, std::optional<fs::path>> cases[] = {
        {"notes.json", app / "notes.json"},
        {".settings", app / ".settings"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"../notes.json", std::nullopt},
        {"a/b.json", std::nullopt},
        {"/tmp/notes.json", std::nullopt},
        {std::string("n\0.json", 7), std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(platform::resolve_store_path(app, name), expected) << name;
}

}  // namespace
