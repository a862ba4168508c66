/*
 * Works out the per-user directories once, at construction, from HOME (or the password database),
 * the XDG base-directory variables and the user-dirs.dirs file under the config home.
 * resolve_variable maps "$..." names onto those stored paths, falling back to a fixed folder name
 * under home. resolve_resource confines a relative name to the resource directory. Every stored
 * path goes through clean(), so later comparisons see one spelling per directory.
 */
#include "platform/path_resolver.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Lexically normal, without a trailing "/" (but "/" itself stays).
fs::path clean(const fs::path& p) {
    // lexically_normal keeps a trailing separator ("/a/b/../c/" becomes "/a/c/"), so it is
    // stripped below to give "/a/c".
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// An environment variable naming a directory; relative values are ignored, as XDG says.
std::optional<fs::path> env_dir(const char* name) {
    const char* v = std::getenv(name);
    // Unset, empty and relative values all give nothing, so the caller's fallback applies.
    if (!v || v[0] != '/') return std::nullopt;
    return clean(v);
}

fs::path find_home() {
    if (auto h = env_dir("HOME")) return *h;
    // getpwuid_r fails when the entry does not fit this buffer, and then home stays unknown.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return clean(found->pw_dir);
    // An empty path means home is unknown; every caller tests empty() before building on it.
    return {};
}

// The value of one user-dirs.dirs line: "$HOME/Pictures" or "/abs/path", shell-quoted.
std::optional<fs::path> user_dirs_value(std::string_view raw, const fs::path& home) {
    std::string value;
    // Quoted value: characters up to the closing quote, with a backslash taking the next character
    // literally, so "$HOME/A\"B" yields $HOME/A"B; anything after the closing quote is ignored.
    if (!raw.empty() && raw.front() == '"') {
        for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
    } else {
        // Unquoted value: only trailing blanks are trimmed.
        value = std::string(raw);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    }
    if (value == "$HOME" || value.starts_with("$HOME/")) {
        if (home.empty()) return std::nullopt;
        // substr(5) drops "$HOME" and keeps the "/rest": home "/home/u" and "$HOME/Pictures" give
        // "/home/u/Pictures". "$HOMEX" does not match either test.
        return clean(home.string() + value.substr(5));
    }
    if (value.starts_with("/")) return clean(value);
    // Relative values and other variables are dropped, so the key falls back to its default
    // folder.
    return std::nullopt;
}

}  // namespace

fs::path resource_dir_of(const fs::path& exe, const std::string& package) {
    // Installed case: "/usr/bin/app" gives bin "/usr/bin" and tries "/usr/share/<package>". The
    // error_code form turns a failed check into "not a directory" instead of an exception.
    fs::path bin = clean(exe).parent_path();
    if (bin.filename() == "bin") {
        fs::path share = bin.parent_path() / "share" / package;
        std::error_code ec;
        if (fs::is_directory(share, ec)) return share;
    }
    return bin;
}

fs::path thumb_dir_in(const fs::path& app_local_data) { return app_local_data / "thumb"; }

PathResolver::PathResolver(const std::string& identifier, fs::path resource_dir)
    : resource_dir_(resource_dir.empty() ? fs::path{} : clean(resource_dir)) {
    home_ = find_home();
    // With no home the fallbacks are empty too, and the application directories below are then
    // left empty.
    auto under_home = [&](const char* rel) { return home_.empty() ? fs::path{} : home_ / rel; };
    config_home_ = env_dir("XDG_CONFIG_HOME").value_or(under_home(".config"));
    fs::path data_home = env_dir("XDG_DATA_HOME").value_or(under_home(".local/share"));
    fs::path cache_home = env_dir("XDG_CACHE_HOME").value_or(under_home(".cache"));
    fs::path state_home = env_dir("XDG_STATE_HOME").value_or(under_home(".local/state"));
    if (!data_home.empty()) app_data_ = data_home / identifier;
    if (!state_home.empty()) app_state_ = state_home / identifier;
    if (!cache_home.empty()) webview_data_ = cache_home / identifier / "webview";

    if (config_home_.empty()) return;
    // A missing file leaves the stream failed, so the loop never runs and user_dirs_ stays empty.
    std::ifstream in(config_home_ / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = line;
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        if (l.empty() || l.front() == '#') continue;
        auto eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        // The key is the text before "=" as written; a later line with the same key overwrites an
        // earlier one.
        if (auto dir = user_dirs_value(l.substr(eq + 1), home_))
            user_dirs_[std::string(l.substr(0, eq))] = *dir;
    }
}

std::optional<fs::path> PathResolver::user_dir(const std::string& key) const {
    auto it = user_dirs_.find(key);
    if (it != user_dirs_.end()) return it->second;
    return std::nullopt;
}

std::optional<fs::path> PathResolver::resolve_variable(const std::string& variable) const {
    struct UserDir {
        const char* variable;
        const char* key;
        const char* fallback;
    };
    static constexpr UserDir kUserDirs[] = {
        {"$DOCUMENT", "XDG_DOCUMENTS_DIR", "Documents"},
        {"$DESKTOP", "XDG_DESKTOP_DIR", "Desktop"},
        {"$DOWNLOAD", "XDG_DOWNLOAD_DIR", "Downloads"},
        {"$PICTURE", "XDG_PICTURES_DIR", "Pictures"},
        {"$VIDEO", "XDG_VIDEOS_DIR", "Videos"},
    };
    // Rejects empty and relative paths, such as a resource directory given relative.
    auto present = [](const fs::path& p) -> std::optional<fs::path> {
        if (p.empty() || !p.is_absolute()) return std::nullopt;
        return p;
    };
    if (variable == "$HOME") return present(home_);
    if (variable == "$APPDATA" || variable == "$APPLOCALDATA") return present(app_data_);
    if (variable == "$RESOURCE") return present(resource_dir_);
    for (const auto& d : kUserDirs) {
        if (variable != d.variable) continue;
        // A configured entry wins; otherwise "$PICTURE" gives home/"Pictures", without checking
        // that the folder exists.
        if (auto configured = user_dir(d.key)) return configured;
        return present(home_.empty() ? fs::path{} : home_ / d.fallback);
    }
    return std::nullopt;
}

std::optional<fs::path> PathResolver::resolve_resource(const std::string& name) const {
    // Absolute names, empty names and names holding NUL never reach the join below.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return std::nullopt;
    auto base = resolve_variable("$RESOURCE");
    if (!base) return std::nullopt;
    // Any ".." component is refused before joining, so clean() cannot climb above the base.
    for (const auto& part : fs::path(name))
        if (part == "..") return std::nullopt;
    fs::path result = clean(*base / name);
    // Strictly below: the resource directory itself is no resource.
    auto [b, r] = std::mismatch(base->begin(), base->end(), result.begin(), result.end());
    // b short of the end means result does not start with base; r at the end means result is base
    // itself, as for the name ".".
    if (b != base->end() || r == result.end()) return std::nullopt;
    return result;
}

}  // namespace platform
