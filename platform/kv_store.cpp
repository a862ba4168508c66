#include "platform/kv_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "platform/file_io.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path store_key(const fs::path& path) {
    std::string s = path.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The file a path stands for: its symbolic links followed (users keep the store in a synced
// folder through one), up to the first name that is no link, which need not exist yet.
fs::path link_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n < 0) break;
        fs::path next(std::string(buf, static_cast<std::size_t>(n)));
        p = (next.is_absolute() ? next : p.parent_path() / next).lexically_normal();
    }
    return p;
}

// Why a read failed: errno, and whether it will pass by itself.
struct ReadFailure {
    int err;
    bool passing() const { return err == EMFILE || err == ENFILE || err == ENOMEM || err == EAGAIN || err == ENOBUFS; }
};

// The whole file; nothing in `bytes` and no failure when there is no file.
std::optional<ReadFailure> read_store_file(const fs::path& path, std::string& bytes, bool& exists) {
    exists = false;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        return ReadFailure{errno};
    }
    exists = true;
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return ReadFailure{errno};
    if (!S_ISREG(st.st_mode)) return ReadFailure{S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
    if (int err = read_to_end(fd.get(), bytes)) return ReadFailure{err};
    return std::nullopt;
}

// The temporary files of saves that a process ended in the middle of (the prefix, then the
// process's id and "-"); a live process's are its own.
void remove_stale_temporary_files(const fs::path& file) {
    fs::path dir = file.parent_path();
    std::string prefix = temporary_file_prefix(file);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (!name.starts_with(prefix)) continue;
        std::string_view rest = name.substr(prefix.size());
        std::size_t digits = rest.find('-');
        if (digits == 0 || digits == std::string_view::npos) continue;
        long pid = 0;
        bool number = true;
        for (char c : rest.substr(0, digits)) {
            if (c < '0' || c > '9' || pid > 100000000) number = false;
            else pid = pid * 10 + (c - '0');
        }
        if (!number) continue;
        bool alive = pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
        if (!alive) ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

std::string json_type_name(const Json& v) {
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    if (v.is_string()) return "string";
    if (v.is_number()) return "number";
    if (v.is_boolean()) return "boolean";
    return "null";
}

std::string with_article(const std::string& type) {
    return (type == "array" || type == "object" ? "an " : "a ") + type;
}

// Why a parsed store file is not one to use, or nothing.
std::optional<std::string> unusable(const std::optional<Json>& parsed, const KeyTypes& key_types) {
    if (!parsed || !parsed->is_object()) return "is not a JSON object";
    for (const auto& [key, type] : key_types) {
        auto it = parsed->find(key);
        if (it != parsed->end() && json_type_name(*it) != type)
            return "holds " + with_article(json_type_name(*it)) + " as \"" + key + "\", not " + with_article(type);
    }
    return std::nullopt;
}

std::string utc_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Renames an unreadable store file out of the way, never over an earlier copy.
std::optional<std::string> set_aside(const fs::path& path, fs::path& aside) {
    std::string base = path.string() + ".corrupt-" + utc_stamp();
    for (int n = 0; n < 1000; ++n) {
        aside = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        struct stat st{};
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), aside.c_str()) != 0) return os_error_text(errno);
        return std::nullopt;
    }
    return os_error_text(EEXIST);
}

}  // namespace

KvStore::KvStore(fs::path path, Json data, std::optional<std::string> unsaved_because)
    : path_(std::move(path)), unsaved_because_(std::move(unsaved_because)), data_(std::move(data)) {}

std::optional<Json> KvStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void KvStore::set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
    ++generation_;
}

std::string KvStore::text() const { return dump_json(data_, 2) + "\n"; }

KvStore::Snapshot KvStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return {generation_, text()};
}

std::optional<std::string> KvStore::save() const { return write(snapshot()); }

std::optional<std::string> KvStore::write(const Snapshot& snapshot) const {
    if (unsaved_because_) return unsaved_because_;
    // Held through the write, so that saves reach the file one after the other.
    std::lock_guard lock(write_mutex_);
    if (written_generation_ && *written_generation_ > snapshot.generation) return std::nullopt;
    // The user's notes are no one else's: a private folder, a private file, also over an older
    // file that was readable by others.
    if (int err = ensure_private_folder(path_.parent_path())) return os_error_text(err);
    fs::path target = link_target(path_);
    if (target.parent_path() != path_.parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return ec.message();
    }
    if (int err = write_file_atomically(target, snapshot.text, 0600)) return os_error_text(err);
    written_generation_ = snapshot.generation;
    return std::nullopt;
}

KvStore::Copy KvStore::save_copy_in(const fs::path& dir) const {
    std::lock_guard lock(mutex_);
    if (int err = ensure_private_folder(dir)) return {{}, os_error_text(err)};
    std::string base = (dir / path_.filename()).string() + ".recovered-" + utc_stamp();
    for (int n = 0; n < 1000; ++n) {
        fs::path copy = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        struct stat st{};
        if (::lstat(copy.c_str(), &st) == 0) continue;
        if (int err = write_file_atomically(copy, text(), 0600)) return {{}, os_error_text(err)};
        return {copy, {}};
    }
    return {{}, os_error_text(EEXIST)};
}

StoreOpen StoreRegistry::open(const fs::path& path, const KeyTypes& key_types) {
    if (!path.is_absolute()) return {nullptr, "store path is not absolute: " + path.string()};
    fs::path key = store_key(path);
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(key); it != stores_.end()) return {it->second, {}};

    fs::path target = link_target(key);
    remove_stale_temporary_files(target);
    std::string bytes;
    bool exists = false;
    Json data = Json::object();
    std::optional<std::string> unsaved_because;
    if (auto failure = read_store_file(target, bytes, exists)) {
        if (failure->passing()) return {nullptr, os_error_text(failure->err)};
        // The user's file stays as it is; the program still runs, on an empty store.
        unsaved_because = "cannot read " + key.string() + ": " + os_error_text(failure->err) + "; it is left as it is";
        std::fprintf(stderr, "store file %s cannot be read (%s); running on an empty store that is not saved over it\n",
                     key.c_str(), os_error_text(failure->err).c_str());
    } else if (exists && !bytes.empty()) {
        auto parsed = parse_page_json(bytes);
        if (auto why = unusable(parsed, key_types)) {
            // Kept for the user to look at: the first save would otherwise overwrite it.
            fs::path aside;
            if (auto err = set_aside(target, aside))
                return {nullptr, "cannot set aside unreadable store file " + key.string() + ": " + *err};
            std::fprintf(stderr, "store file %s %s; set aside as %s\n", key.c_str(), why->c_str(), aside.c_str());
        } else {
            data = std::move(*parsed);
        }
    }
    auto store = std::make_shared<KvStore>(key, std::move(data), std::move(unsaved_because));
    stores_.emplace(key, store);
    return {store, {}};
}

std::vector<SaveFailure> StoreRegistry::save_all() {
    std::vector<std::shared_ptr<KvStore>> stores;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [_, s] : stores_) stores.push_back(s);
    }
    std::vector<SaveFailure> failures;
    for (const auto& s : stores)
        if (auto err = s->save()) failures.push_back({s, s->path().string() + ": " + *err});
    return failures;
}

std::optional<fs::path> resolve_store_path(const fs::path& app_data, const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return app_data / name;
}

}  // namespace platform
