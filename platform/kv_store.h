#pragma once
// The key-value store plug-in's core: one in-memory JSON object per store file, shared by every
// window of the process, written whole to its file on save.
#include <cstdint>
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
    // `unsaved_because`: the store stands in for a file it could not read, and every save fails
    // with this text rather than replace that file.
    explicit KvStore(std::filesystem::path path, Json data = Json::object(),
                     std::optional<std::string> unsaved_because = std::nullopt);

    const std::filesystem::path& path() const { return path_; }

    // Nothing when the key is absent.
    std::optional<Json> get(const std::string& key) const;
    // A new key goes after the others; an existing one keeps its place.
    void set(const std::string& key, Json value);

    // Writes every key as pretty JSON (two-space indent) through a temporary file and a rename,
    // creating the folder if needed. A store file that is a symbolic link is written at the
    // link's target, and the link stays. Nothing on success, else the error text.
    std::optional<std::string> save() const;

    // save() in two steps, so that the file can be written away from the thread that sets: the
    // text of the moment, then its write (from any thread). A snapshot older than one written
    // already is not written again (success): the newer file holds its changes.
    struct Snapshot {
        std::uint64_t generation = 0;
        std::string text;
    };
    Snapshot snapshot() const;
    std::optional<std::string> write(const Snapshot& snapshot) const;

    // Writes every key, as save() does, to a new file in `dir` named after the store file with
    // ".recovered-" and the UTC time: for a store that cannot be saved where it belongs.
    struct Copy {
        std::filesystem::path path;  // empty on failure
        std::string error;
    };
    Copy save_copy_in(const std::filesystem::path& dir) const;

private:
    std::string text() const;

    const std::filesystem::path path_;
    const std::optional<std::string> unsaved_because_;
    mutable std::mutex mutex_;  // the data
    Json data_;
    std::uint64_t generation_ = 0;  // counts the sets
    mutable std::mutex write_mutex_;  // one write at a time, in the order of their snapshots
    mutable std::optional<std::uint64_t> written_generation_;
};

struct StoreOpen {
    std::shared_ptr<KvStore> store;  // null on failure
    std::string error;               // why it failed
};

// The JSON type that a key must hold for a store file to be read: "array", "object", "string",
// "number" or "boolean", by key.
using KeyTypes = std::map<std::string, std::string>;

struct SaveFailure {
    std::shared_ptr<KvStore> store;
    std::string message;  // "<path>: <error>"
};

class StoreRegistry {
public:
    // The store of an absolute path, loaded from its file at the first open of the process
    // (empty when there is none); a symbolic link is read at its target. Temporary files that
    // an ended process left beside the file are removed. A file that is not a JSON object, or
    // whose key of `key_types` holds another type, is renamed aside to name + ".corrupt-" + the
    // UTC time, with one line on standard error, and the store starts empty. A file that exists
    // but cannot be read (a folder, no permission) gives an empty store that is never saved over
    // it, with one line on standard error. A passing failure (no descriptors or memory left), or
    // a file that cannot be set aside, fails the open and nothing is kept, so the next open
    // tries again. `key_types` counts at the first open only.
    StoreOpen open(const std::filesystem::path& path, const KeyTypes& key_types = {});

    // Saves every loaded store; the failures.
    std::vector<SaveFailure> save_all();

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<KvStore>> stores_;
};

// A store's plain file name below the application data directory; nothing for an empty or
// absolute name, one holding "/" or NUL, or "." or "..".
std::optional<std::filesystem::path> resolve_store_path(const std::filesystem::path& app_data,
                                                        const std::string& name);

}  // namespace platform
