#pragma once
// The key-value store plug-in's core: one in-memory JSON object per store file, shared by every
// window of the process, written whole to its file on save.
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/store_change.h"

namespace platform {

class KvStore {
public:
    // `unsaved_because`: the store stands in for a file it could not read, and every save fails
    // with this text rather than replace that file. `set_aside_as`: where that file was set aside.
    // `read_texts`: the JSON text of keys as the file holds them, for take_read_text;
    // `writer_copy`: a copy of `data` made already, for the writer (else it is copied here).
    explicit KvStore(std::filesystem::path path, Json data = Json::object(),
                     std::optional<std::string> unsaved_because = std::nullopt,
                     std::optional<std::filesystem::path> set_aside_as = std::nullopt,
                     std::map<std::string, std::string> read_texts = {},
                     std::optional<Json> writer_copy = std::nullopt);

    const std::filesystem::path& path() const { return path_; }

    // Nothing when the key is absent.
    std::optional<Json> get(const std::string& key) const;
    // The JSON text of the key's value as the file held it when it was read ahead, given once and
    // only while the key has not changed since; else nothing (serialise get()'s value).
    std::optional<std::string> take_read_text(const std::string& key);
    // A new key goes after the others; an existing one keeps its place. Clears a refusal of the key.
    void set(const std::string& key, Json value);
    // Applies one change: a set as set() does, or one record's (store_change.h). Nothing on
    // success, else why it does not apply, and the store is as it was. Only a set of the key
    // clears its refusal.
    std::optional<std::string> change(StoreChange change);
    // The value meant for `key` never reached the store (`why`): the store keeps its older one,
    // and every save fails with the refusal, after writing, until the key is set again.
    void refuse(const std::string& key, std::string why);
    // The refusals of the moment, one text; nothing when there are none.
    std::optional<std::string> refusals() const;

    // Where the store's file was set aside when it was opened, told once: the first call gives
    // it, later ones nothing.
    std::optional<std::filesystem::path> take_set_aside_notice();

    // Writes every key as it stands when the write starts, as pretty JSON (two-space indent),
    // through a temporary file, a sync and a rename, creating the folder if needed; from any
    // thread. The writer keeps a copy of the store of its own: it lays over it the changes made
    // since its last write and serialises that, so a write holds up neither the thread that
    // changes the store nor its next change. Writes reach the file one after the other; one
    // with no change since the last write that succeeded writes nothing. A store file that is
    // a symbolic link is written at the link's target, and the link stays. Nothing on success,
    // else the error text; a store that cannot be serialised (no memory left) is never written.
    std::optional<std::string> write();

    // Writes every key, as write() does, to a new file in `dir` named after the store file with
    // ".recovered-" and the UTC time: for a store that cannot be saved where it belongs.
    struct Copy {
        std::filesystem::path path;  // empty on failure
        std::string error;
    };
    Copy save_copy_in(const std::filesystem::path& dir) const;

private:
    const std::filesystem::path path_;
    const std::optional<std::string> unsaved_because_;
    std::optional<std::filesystem::path> set_aside_as_;
    mutable std::mutex mutex_;  // the data, the refusals, the set-aside notice, the queued changes
    Json data_;
    std::map<std::string, std::string> refused_;
    std::map<std::string, std::string> read_texts_;
    std::vector<StoreChange> queued_;  // applied to the data, not yet to the writer's copy
    std::uint64_t changes_ = 0;        // counts the changes
    std::mutex write_mutex_;           // the writer's copy; one write at a time
    Json writer_copy_;
    bool writer_copy_sound_ = true;    // false when a change could not be laid over it
    std::optional<std::uint64_t> written_changes_;
};

struct StoreOpen {
    std::shared_ptr<KvStore> store;  // null on failure
    std::string error;               // why it failed
};

// The JSON type that a key must hold for a store file to be read: "array", "object", "string",
// "number" or "boolean", by key.
using KeyTypes = std::map<std::string, std::string>;

// What a store file's keys must hold to be read. A key of `types` that holds another type sets
// the whole file aside; a key of `defaults` whose value is not of its default's type is read as
// the default, the file as it was being kept first in a copy beside it.
struct KeyRules {
    KeyTypes types;
    std::map<std::string, Json> defaults;
};

struct SaveFailure {
    std::shared_ptr<KvStore> store;
    std::string message;   // "<path>: <error>"
    bool written = false;  // the file holds what the store holds (only a refused value is missing)
};

struct StoreFileRead;

class StoreRegistry {
public:
    StoreRegistry();
    ~StoreRegistry();  // waits for the reads ahead under way
    StoreRegistry(const StoreRegistry&) = delete;
    StoreRegistry& operator=(const StoreRegistry&) = delete;

    // Reads and parses the store file of an absolute path on a thread of its own, and keeps the
    // text of each key's value as the file holds it, so that the first open() finds that done
    // (it waits for it if need be) and the first get of a key answers with that text: a store of
    // megabytes is read while the page that opens it is still loading, and never serialised
    // again to be read. The open reads the file again itself when the read ahead failed or the
    // file changed since.
    void read_ahead(const std::filesystem::path& path);

    // The store of an absolute path, loaded from its file at the first open of the process
    // (empty when there is none); a symbolic link is read at its target. Temporary files that
    // an ended process left beside the file are removed. A file that is not a JSON object, or
    // whose key of `rules.types` holds another type, is renamed aside to name + ".corrupt-" + the
    // UTC time, with one line on standard error, and the store starts empty (the store tells it
    // once, take_set_aside_notice). A key of `rules.defaults` of another type is read as its
    // default, the file copied first to such a name, with one line on standard error. A file
    // that exists but cannot be read (a folder, no permission), or one that cannot be set aside
    // or copied where it lies (a read-only folder), gives a store that is never saved over it,
    // with one line on standard error. A passing failure (no descriptors or memory left) fails
    // the open and nothing is kept, so the next open tries again. `rules` count at the first
    // open only.
    StoreOpen open(const std::filesystem::path& path, const KeyRules& rules = {});

    // Saves every loaded store; the failures.
    std::vector<SaveFailure> save_all();

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<KvStore>> stores_;
    std::map<std::filesystem::path, std::future<std::unique_ptr<StoreFileRead>>> reads_ahead_;
};

// A store's plain file name below the application data directory; nothing for an empty or
// absolute name, one holding "/" or NUL, or "." or "..".
std::optional<std::filesystem::path> resolve_store_path(const std::filesystem::path& app_data,
                                                        const std::string& name);

}  // namespace platform
