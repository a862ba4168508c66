/*
 * Decides whether a page call may run, and gathers the scopes its handler must honour. check_call
 * refuses any page that is not local. A name without "|" skips the table while the table leaves
 * program commands unchecked. Otherwise a denied entry wins, and an allowed entry needs at least
 * one grant whose label patterns match the caller. The grants it returns feed joined_scopes, which
 * merges their command scopes with the group's global scope. check_url_scope then tests a URL
 * against the "url" patterns of those merged lists with glob_matches.
 */
#include "platform/acl.h"

#include <algorithm>

namespace platform {
namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return glob_matches(p, text); });
}

// A grant admits when either its web view patterns or its window patterns match; it does not need
// both.
bool admits(const OperationGrant& g, const AclCall& call) {
    // A remote grant would need the page's address; the bridge never passes a remote page on.
    if (g.context != GrantContext::local) return false;
    return any_matches(g.webview_patterns, call.webview_label) ||
           any_matches(g.window_patterns, call.window_label);
}

AclVerdict refused(std::string_view name) {
    AclVerdict v;
    v.kind = AclVerdict::Kind::refused;
    v.error = not_allowed_text(name);
    return v;
}

}  // namespace

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::string command_not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

// Splits at the first "|" only, so "a|b|c" gives group "a" and operation "b|c". Both parts are
// views into `name`, which must outlive the key.
std::optional<OperationKey> split_operation_key(std::string_view name) {
    auto bar = name.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    return OperationKey{name.substr(0, bar), name.substr(bar + 1)};
}

AclVerdict check_call(const AllowedOperationsTable& table, const AclCall& call) {
    // Checked before anything else, so a non-local page is refused even the program's own
    // commands.
    if (!call.local_page) return refused(call.name);
    bool grouped = split_operation_key(call.name).has_value();
    if (!grouped && !table.checks_program_commands) {
        AclVerdict v;
        v.kind = AclVerdict::Kind::program_command;
        return v;
    }
    // A denied name is refused even when the allowed table also lists it.
    if (table.denied_operations.contains(call.name)) return refused(call.name);
    auto it = table.allowed_operations.find(call.name);
    if (it == table.allowed_operations.end()) return refused(call.name);
    AclVerdict v;
    for (const auto& g : it->second)
        if (admits(g, call)) v.grants.push_back(&g);
    if (v.grants.empty()) return refused(call.name);
    // An ungrouped name only reaches this line when the table checks program commands; it then
    // comes back as program_command, carrying the grants that admitted it.
    v.kind = grouped ? AclVerdict::Kind::admitted : AclVerdict::Kind::program_command;
    return v;
}

ScopeLists joined_scopes(const AllowedOperationsTable& table, std::string_view group,
                         const std::vector<const OperationGrant*>& grants) {
    ScopeLists out;
    auto add = [&](const ScopeRecord& r) {
        out.allow.insert(out.allow.end(), r.allow.begin(), r.allow.end());
        out.deny.insert(out.deny.end(), r.deny.begin(), r.deny.end());
    };
    // Deduplicates by scope id with a linear search, so two grants naming one scope add its
    // entries once; grants without a scope id or with an id absent from the table add nothing.
    std::vector<std::uint64_t> seen;
    for (const auto* g : grants) {
        if (!g->scope_ref || std::find(seen.begin(), seen.end(), *g->scope_ref) != seen.end())
            continue;
        seen.push_back(*g->scope_ref);
        if (auto it = table.command_scopes.find(*g->scope_ref); it != table.command_scopes.end())
            add(it->second);
    }
    // The global scope is added after the command scopes, so its entries come last in both lists.
    if (auto it = table.global_scopes.find(group); it != table.global_scopes.end()) add(it->second);
    return out;
}

std::vector<std::string> scope_patterns(const std::vector<Json>& entries, std::string_view key) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        // Entries that are not objects, or whose value under `key` is not a string, are skipped
        // rather than treated as errors.
        if (!e.is_object()) continue;
        auto it = e.find(key);
        if (it != e.end() && it->is_string()) out.push_back(it->get<std::string>());
    }
    return out;
}

// Trace of "a*c" against "abbc": 'a' matches; '*' records star=1 and resume=1; 'c' fails on 'b'
// twice, and each failure retries from the star with resume advanced; 'c' then meets 'c' and both
// indexes reach their ends, so it matches.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // Greedy matching with one backtrack point: the last "*" seen.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<std::string> check_url_scope(const ScopeLists& scopes, std::string_view url) {
    auto matches = [&](const std::vector<Json>& entries) {
        return any_matches(scope_patterns(entries, "url"), url);
    };
    // An empty allow list matches nothing, so every URL is refused until some "url" entry allows
    // it.
    if (matches(scopes.allow) && !matches(scopes.deny)) return std::nullopt;
    return "Not allowed to open url " + std::string(url);
}

}  // namespace platform
