/*
 * Keeps a mutex-guarded list of entries, each a sequence of segment matchers plus a tail rule, and
 * answers whether an absolute path matches any of them. Variable patterns are expanded through
 * PathResolver; absolute patterns and literal file or directory grants are split directly. Grants
 * and queries alike go through split_absolute, so both sides are normalised the same way.
 * is_allowed splits the query once and tries each entry with a memoised recursive matcher; entries
 * are only ever added.
 */
#include "platform/path_scope.h"

#include "platform/acl.h"
#include "platform/path_resolver.h"
#include "platform/scope_resolve.h"

namespace platform {

namespace {

// Segments of an absolute path with "", "." and ".." worked out; nothing for a relative path
// or one holding NUL.
std::optional<std::vector<std::string>> split_absolute(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string> segs;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view s = path.substr(i, j - i);
        if (s == "..") {
            // ".." at the root stays at the root: "/../a" gives ["a"].
            if (!segs.empty()) segs.pop_back();
        } else if (!s.empty() && s != ".") {
            segs.emplace_back(s);
        }
        // Past the last segment j + 1 exceeds the size and the loop ends; a trailing "/" yields an
        // empty segment that is skipped.
        i = j + 1;
    }
    return segs;
}


// A grant names what the user chose; where that is a symbolic link, the file it leads to is
// granted too, since access is checked on the real path as well.
std::vector<std::filesystem::path> given_and_real(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out{path};
    // The resolved path is added only when it differs from the normalised given path, so a plain
    // file yields one entry, not two.
    if (auto real = real_path(path); real && *real != PathScope::normalise(path.native()).value_or(path)) out.push_back(*real);
    return out;
}

// Wildcards skip such dot segments.
bool hidden(const std::string& seg) { return !seg.empty() && seg.front() == '.'; }

}  // namespace

std::optional<std::filesystem::path> PathScope::normalise(const std::string& path) {
    auto segs = split_absolute(path);
    if (!segs) return std::nullopt;
    std::string out;
    for (const auto& s : *segs) out += "/" + s;
    // The root has no segments, so it comes back as "/".
    return out.empty() ? std::string("/") : out;
}

void PathScope::add(Entry e) {
    // add and is_allowed share mutex_, so grants may be added while checks run.
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(e));
}

bool PathScope::allow_pattern(const std::string& pattern, const PathResolver& resolver) {
    std::size_t slash = pattern.find('/');
    std::string variable = pattern.substr(0, slash);
    // The variable must be "$" and upper-case letters: "$HOME" passes, while "$home", "$" and
    // "HOME" are refused.
    if (variable.size() < 2 || variable.front() != '$') return false;
    for (std::size_t i = 1; i < variable.size(); ++i)
        if (variable[i] < 'A' || variable[i] > 'Z') return false;
    if (pattern.find('\0') != std::string::npos) return false;
    auto dir = resolver.resolve_variable(variable);
    if (!dir) return false;
    auto base = split_absolute(dir->native());
    if (!base) return false;

    // The directory is taken literally, whatever characters its name holds; only the part
    // after the variable is a pattern.
    Entry e;
    for (auto& s : *base) e.segments.push_back({Segment::Kind::literal, std::move(s)});
    // rest begins at the slash, so its first segment is empty and skipped.
    std::string_view rest = slash == std::string::npos ? std::string_view{}
                                                       : std::string_view(pattern).substr(slash);
    std::size_t i = 0;
    while (i < rest.size()) {
        std::size_t j = rest.find('/', i);
        if (j == std::string_view::npos) j = rest.size();
        std::string_view s = rest.substr(i, j - i);
        i = j + 1;
        if (s.empty() || s == ".") continue;
        if (s == "..") {
            // ".." can pop base segments too: "$HOME/../x" admits home's parent/x.
            if (!e.segments.empty()) e.segments.pop_back();
            continue;
        }
        // "**" is a globstar only as a whole segment; "a**b" contains "*" and is an ordinary star
        // segment.
        Segment::Kind kind = s == "**"                              ? Segment::Kind::globstar
                             : s.find('*') != std::string_view::npos ? Segment::Kind::star
                                                                     : Segment::Kind::literal;
        e.segments.push_back({kind, std::string(s)});
    }
    add(std::move(e));
    return true;
}

void PathScope::allow_resolved_pattern(const std::string& absolute_pattern) {
    auto segs = split_absolute(absolute_pattern);
    // A relative pattern, or one holding NUL, is dropped silently; ".." has already been applied,
    // and no "$" variable is expanded here.
    if (!segs) return;
    Entry e;
    for (auto& s : *segs) {
        Segment::Kind kind = s == "**"                         ? Segment::Kind::globstar
                             : s.find('*') != std::string::npos ? Segment::Kind::star
                                                                : Segment::Kind::literal;
        e.segments.push_back({kind, std::move(s)});
    }
    add(std::move(e));
}

void PathScope::allow_file(const std::filesystem::path& path) {
    for (const auto& p : given_and_real(path)) {
        auto segs = split_absolute(p.native());
        // A path that is not absolute adds nothing.
        if (!segs) continue;
        Entry e;
        for (auto& s : *segs) e.segments.push_back({Segment::Kind::literal, std::move(s)});
        add(std::move(e));
    }
}

void PathScope::allow_directory(const std::filesystem::path& dir, bool recursive) {
    for (const auto& p : given_and_real(dir)) {
        auto segs = split_absolute(p.native());
        if (!segs) continue;
        Entry e;
        for (auto& s : *segs) e.segments.push_back({Segment::Kind::literal, std::move(s)});
        // children admits the directory and one more segment; recursive admits any depth below it.
        e.tail = recursive ? Entry::Tail::recursive : Entry::Tail::children;
        add(std::move(e));
    }
}

bool PathScope::matches(const Entry& e, const std::vector<std::string>& segs) {
    const std::size_t P = e.segments.size(), S = segs.size();
    // memo[pi * (S + 1) + si]: -1 unknown, 0 no, 1 yes. "**" could otherwise backtrack a lot.
    std::vector<signed char> memo((P + 1) * (S + 1), -1);
    auto go = [&](auto&& self, std::size_t pi, std::size_t si) -> bool {
        signed char& m = memo[pi * (S + 1) + si];
        if (m >= 0) return m;
        bool r;
        if (pi == P) {
            switch (e.tail) {
            case Entry::Tail::exact: r = si == S; break;
            // Each step checks si < S before advancing, so si never exceeds S and this subtraction
            // cannot wrap.
            case Entry::Tail::children: r = S - si <= 1; break;
            default: r = true; break;
            }
        } else {
            const Segment& p = e.segments[pi];
            switch (p.kind) {
            case Segment::Kind::globstar:
                // Either "**" matches nothing further, or it swallows one non-dot segment and
                // stays put. For ["home","**"], the path /home/u matches while /home/.cache does
                // not.
                r = self(self, pi + 1, si) ||
                    (si < S && !hidden(segs[si]) && self(self, pi, si + 1));
                break;
            case Segment::Kind::star:
                // A leading dot must be matched by a dot in the pattern, never by "*".
                r = si < S && (!hidden(segs[si]) || p.text.front() == '.') &&
                    glob_matches(p.text, segs[si]) && self(self, pi + 1, si + 1);
                break;
            default:
                // Literal segments compare exactly and case-sensitively, dot segments included,
                // which is how an explicit grant reaches a hidden file.
                r = si < S && p.text == segs[si] && self(self, pi + 1, si + 1);
                break;
            }
        }
        m = r;
        return r;
    };
    return go(go, 0, 0);
}

bool PathScope::is_allowed(const std::filesystem::path& path) const {
    // The query is normalised first, so "/a/./b/../c" is checked as "/a/c"; a relative path or one
    // holding NUL is refused.
    auto segs = split_absolute(path.native());
    if (!segs) return false;
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (matches(e, *segs)) return true;
    return false;
}

}  // namespace platform
