/*
 * Turns the generated rows into the platform's permission structures. build_manifests first makes
 * one manifest per group, then adds the permissions and sets. build_table fills the allowed and
 * denied grant maps and the command and global scopes. A group's manifest row must exist before
 * its permission and set rows, because those look the group up with at, which throws
 * std::out_of_range when the group is absent.
 */
#include "config/permissions/permission_rows.h"

#include <string_view>

namespace config::permission_rows {
namespace {

// Splits on '\n' only. "a\nb" gives a and b, "a\n" gives just a, "a\n\nb" keeps an empty middle
// item, and an empty text gives none.
std::vector<std::string> items(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        out.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return out;
}

std::vector<platform::Json> scope_entries(std::string_view text) {
    std::vector<platform::Json> out;
    for (const auto& item : items(text)) {
        auto blank = item.find(' ');
        platform::Json entry = platform::Json::object();
        entry[item.substr(0, blank)] = item.substr(blank + 1);
        out.push_back(std::move(entry));
    }
    return out;
}

platform::TextMap<std::vector<platform::OperationGrant>> grants(std::span<const GrantRow> rows) {
    platform::TextMap<std::vector<platform::OperationGrant>> out;
    for (const auto& row : rows) {
        platform::OperationGrant g;
        // Every grant is made for local pages. Rows with the same key append to one vector, so a
        // key can carry several grants.
        g.context = platform::GrantContext::local;
        g.window_patterns = items(row.window_patterns);
        g.webview_patterns = items(row.webview_patterns);
        // A scope_ref of 0 leaves the grant without a scope reference.
        if (row.scope_ref != 0) g.scope_ref = row.scope_ref;
        out[row.key].push_back(std::move(g));
    }
    return out;
}

}  // namespace

platform::PermissionManifests build_manifests(std::span<const ManifestRow> manifests,
                                              std::span<const PermissionRow> permissions,
                                              std::span<const SetRow> sets) {
    platform::PermissionManifests out;
    for (const auto& row : manifests) {
        auto& m = out[row.group];
        m.group_key = row.group;
        // Each group's default set is named "default", has an empty description and its members
        // from the row.
        m.default_set = {"default", "", items(row.default_members)};
    }
    for (const auto& row : permissions) {
        platform::PermissionEntry p;
        p.identifier = row.identifier;
        p.allowed_commands = items(row.allowed);
        p.denied_commands = items(row.denied);
        if (row.scope) p.allowed_scope = scope_entries(row.scope);
        // The permission's own group must already have a manifest row, or at throws.
        out.at(row.group).permissions.emplace(p.identifier, std::move(p));
    }
    for (const auto& row : sets)
        out.at(row.group).sets.emplace(row.identifier,
                                       platform::PermissionSetEntry{row.identifier, "", items(row.members)});
    return out;
}

platform::AllowedOperationsTable build_table(std::span<const GrantRow> allowed,
                                             std::span<const GrantRow> denied,
                                             std::span<const CommandScopeRow> command_scopes,
                                             std::span<const GlobalScopeRow> global_scopes) {
    platform::AllowedOperationsTable t;
    t.checks_program_commands = false;
    t.allowed_operations = grants(allowed);
    t.denied_operations = grants(denied);
    for (const auto& row : command_scopes)
        t.command_scopes[row.ref] = {scope_entries(row.allow), scope_entries(row.deny)};
    for (const auto& row : global_scopes)
        t.global_scopes[row.group] = {scope_entries(row.allow), scope_entries(row.deny)};
    return t;
}

}  // namespace config::permission_rows
