#pragma once
// The key-value store plug-in's core: one in-memory JSON object per store file, shared by every
// window of the process, written whole to its file on save.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace platform {

class KvStore {
public:
    explicit KvStore(std::filesystem::path path, Json data = Json::object());

    const std::filesystem::path& path() const { return path_; }

    // Nothing when the key is absent.
    std::optional<Json> get(const std::string& key) const;
    // A new key goes after the others; an existing one keeps its place.
    void set(const std::string& key, Json value);

    // Writes every key as pretty JSON (two-space indent) through a temporary file and a rename,
    // creating the folder if needed. Nothing on success, else the error text.
    std::optional<std::string> save() const;

private:
    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    Json data_;
};

struct StoreOpen {
    std::shared_ptr<KvStore> store;  // null on failure
    std::string error;               // why it failed
};

class StoreRegistry {
public:
    // The store of an absolute path, loaded from its file at the first open of the process
    // (empty when there is none). A file that is not a JSON object is renamed aside to
    // name + ".corrupt-" + the UTC time, with one line on standard error, and the store starts
    // empty. A file that exists but cannot be read, or cannot be set aside, fails the open
    // and nothing is kept, so the next open tries again.
    StoreOpen open(const std::filesystem::path& path);

    // Saves every loaded store; one "<path>: <error>" text per failure.
    std::vector<std::string> save_all();

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<KvStore>> stores_;
};

// A store's plain file name below the application data directory; nothing for an empty or
// absolute name, one holding "/" or NUL, or "." or "..".
std::optional<std::filesystem::path> resolve_store_path(const std::filesystem::path& app_data,
                                                        const std::string& name);

}  // namespace platform
