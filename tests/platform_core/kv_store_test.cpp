#include "platform/kv_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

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
        ASSERT_EQ(opened.store->save(), std::nullopt);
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
    ASSERT_EQ(store->save(), std::nullopt);
    auto reread = platform::parse_page_json(read_bytes(file));
    ASSERT_TRUE(reread);
    std::vector<std::string> keys;
    for (const auto& [k, _] : reread->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"notes", "mode", "first-launch-seen", "folders"}));
    EXPECT_EQ(names_in(tmp / "app"), std::vector<std::string>{"notes.json"});  // no temp left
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

        ASSERT_EQ(opened.store->save(), std::nullopt);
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
    auto error = store->save();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "File too large");
    EXPECT_EQ(read_bytes(file), old);
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{".notes.json.tmp-1-0-0", "notes.json"}));

    ASSERT_EQ(store->save(), std::nullopt);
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
        ASSERT_EQ(store->save(), std::nullopt);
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
    EXPECT_TRUE(errors[0].starts_with((tmp / "blocker/b.json").string() + ": ")) << errors[0];
}

TEST(KvStore, OpenFailsWithoutKeepingAnythingWhenTheFileCannotBeRead) {
    TempDir tmp;
    fs::create_directory(tmp / "notes.json");
    platform::StoreRegistry registry;
    auto opened = registry.open(tmp / "notes.json");
    EXPECT_FALSE(opened.store);
    EXPECT_EQ(opened.error, "Is a directory");
    fs::remove(tmp / "notes.json");
    EXPECT_TRUE(registry.open(tmp / "notes.json").store);
    EXPECT_FALSE(registry.open("notes.json").store);  // relative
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
