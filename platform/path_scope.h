#pragma once
// A set of file-system paths that a plug-in may act on: glob patterns over absolute paths plus
// literal grants added while the program runs.
//
// Matching rules: absolute paths only; a path is normalised ("//", ".", "..") before any match;
// a path holding NUL is refused; case counts; "*" never crosses "/", "**" as a whole segment
// matches any number of segments; a wildcard never matches a segment that starts with "." (a
// literal root or an explicit grant still does). Other characters, "?" included, match themselves.
// "**" matches zero segments too, so "$HOME/**" admits the folder itself.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class PathResolver;

class PathScope {
public:
    // Adds a pattern that starts with a path variable ("$HOME/**"); a variable the resolver does
    // not know drops the pattern. Returns whether the pattern was kept.
    bool allow_pattern(const std::string& pattern, const PathResolver& resolver);
    // Adds a pattern over an absolute path already resolved (no variable).
    void allow_resolved_pattern(const std::string& absolute_pattern);
    // Grants one path literally: wildcard characters in its name match only themselves.
    void allow_file(const std::filesystem::path& path);
    // Grants a directory literally: itself and its direct entries, or everything below it.
    void allow_directory(const std::filesystem::path& dir, bool recursive);

    bool is_allowed(const std::filesystem::path& path) const;

    // "//", "." and ".." removed lexically; nothing for a relative path or one holding NUL.
    static std::optional<std::filesystem::path> normalise(const std::string& path);

private:
    struct Segment {
        enum class Kind { literal, star, globstar } kind = Kind::literal;  // star: holds a "*"
        std::string text;
    };
    struct Entry {
        std::vector<Segment> segments;
        // What a path may have beyond the segments: nothing, one more segment, or any number.
        enum class Tail { exact, children, recursive } tail = Tail::exact;
    };
    static bool matches(const Entry& e, const std::vector<std::string>& segs);
    void add(Entry e);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace platform
