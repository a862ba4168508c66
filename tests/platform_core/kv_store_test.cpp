#include "platform/kv_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "kv_store_save.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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

TEST(KvStore, AWriteOfAnOlderSnapshotNeverReplacesANewerFile) {
    TempDir tmp;
    fs::path file = tmp / "notes.json";
    platform::StoreRegistry registry;
    auto store = registry.open(file).store;
    ASSERT_TRUE(store);
    store->set("notes", Json::array({"old"}));
    auto older = store->snapshot();
    store->set("notes", Json::array({"new"}));
    auto newer = store->snapshot();
    ASSERT_EQ(store->write(newer), std::nullopt);
    ASSERT_EQ(store->write(older), std::nullopt);  // taken after the newer one: nothing written
    EXPECT_EQ(platform::parse_page_json(read_bytes(file))->at("notes"), Json::array({"new"}));
    store->set("notes", Json::array({"newest"}));
    ASSERT_EQ(save_store(*store), std::nullopt);
    EXPECT_EQ(platform::parse_page_json(read_bytes(file))->at("notes"), Json::array({"newest"}));
}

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

TEST(KvStore, EmptyFileIsAnEmptyStore) {
    TempDir tmp;
    write_bytes(tmp / "notes.json", "");
    platform::StoreRegistry registry;
    auto opened = registry.open(tmp / "notes.json");
    ASSERT_TRUE(opened.store);
    EXPECT_FALSE(opened.store->get("notes"));
    EXPECT_EQ(names_in(tmp.path), std::vector<std::string>{"notes.json"});
}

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
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto error = save_store(*store);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "File too large");
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{".notes.json.tmp-1-0-0", "notes.json"}));

    ASSERT_EQ(save_store(*store), std::nullopt);
    auto saved_now = platform::parse_page_json(read_bytes(file));
    ASSERT_TRUE(saved_now);
    EXPECT_EQ((*saved_now)["notes"][0].get<std::string>().size(), 1u << 20);
}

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
    auto copy = b->save_copy_in(tmp / "state/app");
    ASSERT_FALSE(copy.path.empty()) << copy.error;
    EXPECT_EQ(copy.path.parent_path(), tmp / "state/app");
    EXPECT_TRUE(copy.path.filename().string().starts_with("b.json.recovered-")) << copy.path;
    EXPECT_EQ(read_bytes(copy.path), "{\n  \"notes\": [\n    \"kept\"\n  ]\n}\n");
    auto second = b->save_copy_in(tmp / "state/app");
    EXPECT_NE(second.path, copy.path);  // never over an earlier copy
    EXPECT_TRUE(b->save_copy_in(tmp / "blocker/state").path.empty());
}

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
    EXPECT_TRUE(names[1].starts_with("notes.json.corrupt-")) << names[1];
    EXPECT_EQ(read_bytes(tmp / "synced" / names[1]), "{\"notes\": [");
}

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
