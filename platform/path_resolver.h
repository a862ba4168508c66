#pragma once
// The directories that path variables ("$HOME", "$APPDATA", ...) stand for.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

// Where the resources of the executable at `exe` are: installed (<prefix>/bin/<exe>), the share
// folder <prefix>/share/<package>; anywhere else (a build tree), the executable's own folder.
std::filesystem::path resource_dir_of(const std::filesystem::path& exe, const std::string& package);

// The thumbnail directory: "thumb" inside the local application data directory.
std::filesystem::path thumb_dir_in(const std::filesystem::path& app_local_data);

class PathResolver {
public:
    // Reads HOME and the XDG variables (with their standard fallbacks) and the user-dirs file;
    // `identifier` names the application data directories, `resource_dir` is where the running
    // executable's resources are.
    PathResolver(const std::string& identifier, std::filesystem::path resource_dir);

    std::filesystem::path home() const { return home_; }
    std::filesystem::path app_data() const { return app_data_; }        // $APPDATA
    std::filesystem::path app_local_data() const { return app_data_; }  // $APPLOCALDATA: same here
    // Empty when the local application data directory is unknown.
    std::filesystem::path thumb_dir() const { return app_data_.empty() ? app_data_ : thumb_dir_in(app_data_); }
    std::filesystem::path webview_data() const { return webview_data_; }
    // $XDG_STATE_HOME/<identifier>: what the program keeps for itself, such as a store it could
    // not save.
    std::filesystem::path app_state() const { return app_state_; }
    std::filesystem::path resource_dir() const { return resource_dir_; }

    // "$HOME" -> "/home/u"; nothing for an unknown variable or a folder that cannot be found.
    std::optional<std::filesystem::path> resolve_variable(const std::string& variable) const;

    // `name` below the resource directory; absolute names and ".." refused.
    std::optional<std::filesystem::path> resolve_resource(const std::string& name) const;

private:
    std::optional<std::filesystem::path> user_dir(const std::string& key) const;

    std::filesystem::path home_, config_home_, app_data_, app_state_, webview_data_, resource_dir_;
    // XDG_*_DIR entries of user-dirs.dirs, read once.
    std::map<std::string, std::filesystem::path> user_dirs_;
};

}  // namespace platform
