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
#include <utility>

#include "platform/file_io.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnserialisable = "the store cannot be serialised (out of memory)";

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

// The keys of `defaults` that hold another type than their default's, and why, in one text;
// nothing when every one is fine.
std::optional<std::string> off_default_type(const Json& data, const std::map<std::string, Json>& defaults) {
    std::string why;
    for (const auto& [key, fallback] : defaults) {
        auto it = data.find(key);
        if (it == data.end() || json_type_name(*it) == json_type_name(fallback)) continue;
        why += (why.empty() ? "holds " : ", ") + with_article(json_type_name(*it)) + " as \"" + key + "\", not " +
               with_article(json_type_name(fallback));
    }
    if (why.empty()) return std::nullopt;
    return why;
}

bool passing(int err) { return ReadFailure{err}.passing(); }

std::string utc_stamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// A name `prefix` + the UTC time for a kept copy, never an earlier copy's; nothing (errno) when a
// thousand are taken.
std::optional<fs::path> free_stamped_name(const std::string& prefix, int& err) {
    std::string base = prefix + utc_stamp();
    for (int n = 0; n < 1000; ++n) {
        fs::path name = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
        struct stat st{};
        if (::lstat(name.c_str(), &st) != 0) return name;
    }
    err = EEXIST;
    return std::nullopt;
}

// Renames an unreadable store file out of the way; 0 or errno.
int set_aside(const fs::path& path, fs::path& aside) {
    int err = 0;
    auto name = free_stamped_name(path.string() + ".corrupt-", err);
    if (!name) return err;
    if (::rename(path.c_str(), name->c_str()) != 0) return errno;
    aside = *name;
    return 0;
}

// Keeps the store file's bytes as they were in a new file beside it; 0 or errno.
int keep_copy(const fs::path& path, std::string_view bytes, fs::path& copy) {
    int err = 0;
    auto name = free_stamped_name(path.string() + ".corrupt-", err);
    if (!name) return err;
    if ((err = write_file_atomically(*name, bytes, 0600))) return err;
    copy = *name;
    return 0;
}

}  // namespace

KvStore::KvStore(fs::path path, Json data, std::optional<std::string> unsaved_because,
                 std::optional<fs::path> set_aside_as)
    : path_(std::move(path)),
      unsaved_because_(std::move(unsaved_because)),
      set_aside_as_(std::move(set_aside_as)),
      data_(std::move(data)) {}

std::optional<Json> KvStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void KvStore::set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
    refused_.erase(key);
    ++generation_;
}

void KvStore::refuse(const std::string& key, std::string why) {
    std::lock_guard lock(mutex_);
    refused_[key] = std::move(why);
}

std::optional<std::string> KvStore::refusals() const {
    std::lock_guard lock(mutex_);
    if (refused_.empty()) return std::nullopt;
    std::string text;
    for (const auto& [key, why] : refused_)
        text += (text.empty() ? "" : "; ") + ("the latest \"" + key + "\" did not reach the store: " + why);
    return text;
}

std::optional<std::filesystem::path> KvStore::take_set_aside_notice() {
    std::lock_guard lock(mutex_);
    return std::exchange(set_aside_as_, std::nullopt);
}

// Nothing when serialising fails (no memory left): a store never writes a stand-in text.
std::optional<std::string> KvStore::text() const {
    auto text = try_dump_json(data_, 2);
    if (text) text->push_back('\n');
    return text;
}

KvStore::Snapshot KvStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return {generation_, text()};
}

std::optional<std::string> KvStore::write(const Snapshot& snapshot) const {
    if (unsaved_because_) return unsaved_because_;
    if (!snapshot.text) return std::string(kUnserialisable);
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
    if (int err = write_file_atomically(target, *snapshot.text, 0600)) return os_error_text(err);
    written_generation_ = snapshot.generation;
    return std::nullopt;
}

KvStore::Copy KvStore::save_copy_in(const fs::path& dir) const {
    std::lock_guard lock(mutex_);
    auto content = text();
    if (!content) return {{}, kUnserialisable};
    if (int err = ensure_private_folder(dir)) return {{}, os_error_text(err)};
    int err = 0;
    auto copy = free_stamped_name((dir / path_.filename()).string() + ".recovered-", err);
    if (!copy) return {{}, os_error_text(err)};
    if ((err = write_file_atomically(*copy, *content, 0600))) return {{}, os_error_text(err)};
    return {*copy, {}};
}

StoreOpen StoreRegistry::open(const fs::path& path, const KeyRules& rules) {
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
    std::optional<fs::path> set_aside_as;
    if (auto failure = read_store_file(target, bytes, exists)) {
        if (failure->passing()) return {nullptr, os_error_text(failure->err)};
        // The user's file stays as it is; the program still runs, on an empty store.
        unsaved_because = "cannot read " + key.string() + ": " + os_error_text(failure->err) + "; it is left as it is";
        std::fprintf(stderr, "store file %s cannot be read (%s); running on an empty store that is not saved over it\n",
                     key.c_str(), os_error_text(failure->err).c_str());
    } else if (exists && !bytes.empty()) {
        auto parsed = parse_page_json(bytes);
        if (auto why = unusable(parsed, rules.types)) {
            // Kept for the user to look at: the first save would otherwise overwrite it.
            fs::path aside;
            if (int err = set_aside(target, aside)) {
                if (passing(err)) return {nullptr, "cannot set aside unreadable store file " + key.string() + ": " + os_error_text(err)};
                unsaved_because = "cannot set aside " + key.string() + ", which " + *why + ": " + os_error_text(err) +
                                  "; it is left as it is";
                std::fprintf(stderr, "store file %s %s and cannot be set aside (%s); running on an empty store that is not saved over it\n",
                             key.c_str(), why->c_str(), os_error_text(err).c_str());
            } else {
                std::fprintf(stderr, "store file %s %s; set aside as %s\n", key.c_str(), why->c_str(), aside.c_str());
                set_aside_as = aside;
            }
        } else {
            data = std::move(*parsed);
            if (auto off = off_default_type(data, rules.defaults)) {
                // The rest of the file is sound: it is used, and the odd values stay in the copy.
                fs::path copy;
                if (int err = keep_copy(target, bytes, copy)) {
                    if (passing(err)) return {nullptr, "cannot copy store file " + key.string() + ": " + os_error_text(err)};
                    unsaved_because = "cannot keep a copy of " + key.string() + ", which " + *off + ": " +
                                      os_error_text(err) + "; it is left as it is";
                    std::fprintf(stderr, "store file %s %s and cannot be copied (%s); those keys read as their defaults, and the file is not saved over\n",
                                 key.c_str(), off->c_str(), os_error_text(err).c_str());
                } else {
                    std::fprintf(stderr, "store file %s %s; those keys read as their defaults, the file as it was is kept as %s\n",
                                 key.c_str(), off->c_str(), copy.c_str());
                }
                for (const auto& [name, fallback] : rules.defaults) {
                    auto it = data.find(name);
                    if (it != data.end() && json_type_name(*it) != json_type_name(fallback)) *it = fallback;
                }
            }
        }
    }
    auto store = std::make_shared<KvStore>(key, std::move(data), std::move(unsaved_because), std::move(set_aside_as));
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
    for (const auto& s : stores) {
        if (auto err = s->write(s->snapshot()))
            failures.push_back({s, s->path().string() + ": " + *err, false});
        else if (auto refused = s->refusals())
            failures.push_back({s, s->path().string() + ": " + *refused, true});
    }
    return failures;
}

std::optional<fs::path> resolve_store_path(const fs::path& app_data, const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return app_data / name;
}

}  // namespace platform
