#include "platform/kv_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "platform/text_files.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

fs::path store_key(const fs::path& path) {
    std::string s = path.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The whole file; nothing in `bytes` and no error when there is no file.
std::optional<std::string> read_store_file(const fs::path& path, std::string& bytes, bool& exists) {
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        return os_error(errno);
    }
    exists = true;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return os_error(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return os_error(err);
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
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
        if (::rename(path.c_str(), aside.c_str()) != 0) return os_error(errno);
        return std::nullopt;
    }
    return os_error(EEXIST);
}

}  // namespace

KvStore::KvStore(fs::path path, Json data) : path_(std::move(path)), data_(std::move(data)) {}

std::optional<Json> KvStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return *it;
}

void KvStore::set(const std::string& key, Json value) {
    std::lock_guard lock(mutex_);
    data_[key] = std::move(value);
}

std::optional<std::string> KvStore::save() const {
    // Held through the write, so that saves reach the file in the order they were asked for.
    std::lock_guard lock(mutex_);
    std::string text = dump_json(data_, 2) + "\n";
    // The user's notes are no one else's: a private folder, a private file, also over an older
    // file that was readable by others.
    if (auto err = ensure_private_folder(path_.parent_path())) return err;
    return write_file_atomically(path_, text, 0600);
}

StoreOpen StoreRegistry::open(const fs::path& path) {
    if (!path.is_absolute()) return {nullptr, "store path is not absolute: " + path.string()};
    fs::path key = store_key(path);
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(key); it != stores_.end()) return {it->second, {}};

    std::string bytes;
    bool exists = false;
    if (auto err = read_store_file(key, bytes, exists)) return {nullptr, *err};
    Json data = Json::object();
    if (exists && !bytes.empty()) {
        auto parsed = parse_page_json(bytes);
        if (parsed && parsed->is_object()) {
            data = std::move(*parsed);
        } else {
            // Kept for the user to look at: the first save would otherwise overwrite it.
            fs::path aside;
            if (auto err = set_aside(key, aside))
                return {nullptr, "cannot set aside unreadable store file " + key.string() + ": " +
                                     *err};
            std::fprintf(stderr, "store file %s is not a JSON object; set aside as %s\n",
                         key.c_str(), aside.c_str());
        }
    }
    auto store = std::make_shared<KvStore>(key, std::move(data));
    stores_.emplace(key, store);
    return {store, {}};
}

std::vector<std::string> StoreRegistry::save_all() {
    std::vector<std::shared_ptr<KvStore>> stores;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [_, s] : stores_) stores.push_back(s);
    }
    std::vector<std::string> errors;
    for (const auto& s : stores)
        if (auto err = s->save()) errors.push_back(s->path().string() + ": " + *err);
    return errors;
}

std::optional<fs::path> resolve_store_path(const fs::path& app_data, const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return app_data / name;
}

}  // namespace platform
