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
std::optional<ReadFailure> read_store_file(const fs::path& path, std::string& bytes, bool& exists, struct stat& st) {
    exists = false;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        return ReadFailure{errno};
    }
    exists = true;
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

// The file's text; nothing when serialising fails (no memory left): a store never writes a
// stand-in text.
std::optional<std::string> text_of(const Json& data) {
    auto text = try_dump_json(data, 2);
    if (text) text->push_back('\n');
    return text;
}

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

// A store file as read, and parsed when it holds anything.
struct StoreFileRead {
    int error = 0;  // errno of a read that failed
    bool exists = false;
    std::string bytes;
    struct stat st{};  // of the file read
    std::optional<Json> parsed;
    // Made by a read ahead only, from a file that holds an object: the writer's copy of it, and
    // the text of each key's value as the file holds it.
    std::optional<Json> writer_copy;
    std::map<std::string, std::string> texts;
};

namespace {

std::unique_ptr<StoreFileRead> read_store(const fs::path& target, bool ahead) {
    auto read = std::make_unique<StoreFileRead>();
    if (auto failure = read_store_file(target, read->bytes, read->exists, read->st)) {
        read->error = failure->err;
        return read;
    }
    if (read->exists && !read->bytes.empty()) read->parsed = parse_page_json(read->bytes);
    if (ahead && read->parsed && read->parsed->is_object()) {
        read->writer_copy = *read->parsed;
        // The value's own text in the file, where it reads as the parse read it.
        for (const auto& [key, span] : member_value_spans(read->bytes))
            if (read->parsed->contains(key) && value_text_as_read(span)) read->texts.emplace(key, span);
    }
    return read;
}

// Whether the file at `target` is still the one read: the same file, size and times.
bool unchanged_since(const StoreFileRead& read, const fs::path& target) {
    struct stat st{};
    if (::stat(target.c_str(), &st) != 0) return !read.exists && errno == ENOENT;
    const struct stat& was = read.st;
    return read.exists && st.st_dev == was.st_dev && st.st_ino == was.st_ino && st.st_size == was.st_size &&
           st.st_mtim.tv_sec == was.st_mtim.tv_sec && st.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
           st.st_ctim.tv_sec == was.st_ctim.tv_sec && st.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

}  // namespace

KvStore::KvStore(fs::path path, Json data, std::optional<std::string> unsaved_because,
                 std::optional<fs::path> set_aside_as, std::map<std::string, std::string> read_texts,
                 std::optional<Json> writer_copy)
    : path_(std::move(path)),
      unsaved_because_(std::move(unsaved_because)),
      set_aside_as_(std::move(set_aside_as)),
      data_(std::move(data)),
      read_texts_(std::move(read_texts)) {
    if (!unsaved_because_) writer_copy_ = writer_copy ? std::move(*writer_copy) : data_;
}

std::optional<std::string> KvStore::take_read_text(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = read_texts_.find(key);
    if (it == read_texts_.end()) return std::nullopt;
    std::string text = std::move(it->second);
    read_texts_.erase(it);
    return text;
}

std::optional<Json> KvStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void KvStore::set(const std::string& key, Json value) { change(StoreChange::set(key, std::move(value))); }

std::optional<std::string> KvStore::change(StoreChange change) {
    std::lock_guard lock(mutex_);
    if (auto why = apply_store_change(data_, change)) return why;
    if (change.kind == StoreChange::Kind::set) refused_.erase(change.key);
    read_texts_.erase(change.key);
    ++changes_;
    // A store that is never written keeps no changes for a writer.
    if (!unsaved_because_) queued_.push_back(std::move(change));
    return std::nullopt;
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

std::optional<std::string> KvStore::write() {
    if (unsaved_because_) return unsaved_because_;
    // Held through the write, so that writes reach the file one after the other.
    std::lock_guard lock(write_mutex_);
    std::vector<StoreChange> changes;
    std::uint64_t upto = 0;
    try {
        std::lock_guard data_lock(mutex_);
        changes.swap(queued_);
        upto = changes_;
        if (!writer_copy_sound_) {
            writer_copy_ = data_;
            writer_copy_sound_ = true;
            changes.clear();
        }
    } catch (const std::bad_alloc&) {
        return std::string(kUnserialisable);
    }
    if (written_changes_ == upto) return std::nullopt;
    try {
        // Every change applied to the data applies to this copy of it in the same order.
        for (StoreChange& c : changes) apply_store_change(writer_copy_, c, true);
    } catch (const std::bad_alloc&) {
        writer_copy_sound_ = false;  // copied afresh by the next write
        return std::string(kUnserialisable);
    }
    auto text = text_of(writer_copy_);
    if (!text) return std::string(kUnserialisable);
    // The user's notes are no one else's: a private folder, a private file, also over an older
    // file that was readable by others.
    if (int err = ensure_private_folder(path_.parent_path())) return os_error_text(err);
    fs::path target = link_target(path_);
    if (target.parent_path() != path_.parent_path()) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return ec.message();
    }
    if (int err = write_file_atomically(target, *text, 0600)) return os_error_text(err);
    written_changes_ = upto;
    return std::nullopt;
}

KvStore::Copy KvStore::save_copy_in(const fs::path& dir) const {
    std::lock_guard lock(mutex_);
    auto content = text_of(data_);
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
    std::unique_ptr<StoreFileRead> read;
    if (auto ahead = reads_ahead_.find(key); ahead != reads_ahead_.end()) {
        try {
            read = ahead->second.get();
        } catch (...) {
            // read again below
        }
        reads_ahead_.erase(ahead);
        if (read && (read->error || !unchanged_since(*read, target))) read.reset();
    }
    if (!read) read = read_store(target, false);
    const std::string& bytes = read->bytes;
    Json data = Json::object();
    bool read_data = false;  // data holds what the file holds
    std::optional<std::string> unsaved_because;
    std::optional<fs::path> set_aside_as;
    if (read->error) {
        ReadFailure failure{read->error};
        if (failure.passing()) return {nullptr, os_error_text(failure.err)};
        // The user's file stays as it is; the program still runs, on an empty store.
        unsaved_because = "cannot read " + key.string() + ": " + os_error_text(failure.err) + "; it is left as it is";
        std::fprintf(stderr, "store file %s cannot be read (%s); running on an empty store that is not saved over it\n",
                     key.c_str(), os_error_text(failure.err).c_str());
    } else if (read->exists && !bytes.empty()) {
        std::optional<Json>& parsed = read->parsed;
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
            read_data = true;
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
                    if (it == data.end() || json_type_name(*it) == json_type_name(fallback)) continue;
                    *it = fallback;
                    if (read->writer_copy) (*read->writer_copy)[name] = fallback;
                    read->texts.erase(name);
                }
            }
        }
    }
    if (!read_data) {
        read->writer_copy.reset();
        read->texts.clear();
    }
    auto store = std::make_shared<KvStore>(key, std::move(data), std::move(unsaved_because), std::move(set_aside_as),
                                           std::move(read->texts), std::move(read->writer_copy));
    stores_.emplace(key, store);
    return {store, {}};
}

StoreRegistry::StoreRegistry() = default;
StoreRegistry::~StoreRegistry() = default;

void StoreRegistry::read_ahead(const fs::path& path) {
    if (!path.is_absolute()) return;
    fs::path key = store_key(path);
    std::lock_guard lock(mutex_);
    if (stores_.contains(key) || reads_ahead_.contains(key)) return;
    try {
        reads_ahead_.emplace(key, std::async(std::launch::async, [key] { return read_store(link_target(key), true); }));
    } catch (const std::system_error&) {
        // no thread to be had: the open reads the file itself
    }
}

std::vector<SaveFailure> StoreRegistry::save_all() {
    std::vector<std::shared_ptr<KvStore>> stores;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [_, s] : stores_) stores.push_back(s);
    }
    std::vector<SaveFailure> failures;
    for (const auto& s : stores) {
        if (auto err = s->write())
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
