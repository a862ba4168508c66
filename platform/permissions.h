#pragma once
// Permission records: the manifests that say which permissions each group defines, and the
// allowed-operations table, resolved when the program is built, that says what pages may call.
// Every map is ordered byte by byte (a key that is a prefix of another sorts first).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"

namespace platform {

template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

struct PermissionEntry {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<Json>> allowed_scope;  // {"path": ...} or {"url": ...} entries
    std::optional<std::vector<Json>> denied_scope;
    std::optional<std::vector<std::string>> platform_filter;
    std::optional<std::uint32_t> revision;
};

struct PermissionSetEntry {
    std::string identifier;
    std::string description;
    // Identifiers of the same group, or "<group>:<identifier>" of another.
    std::vector<std::string> members;
};

struct PermissionManifest {
    std::string group_key;
    PermissionSetEntry default_set;
    TextMap<PermissionEntry> permissions;
    TextMap<PermissionSetEntry> sets;
    std::optional<Json> scope_schema;
};

using PermissionManifests = TextMap<PermissionManifest>;

enum class GrantContext { local, remote };

struct OperationGrant {
    GrantContext context = GrantContext::local;
    std::string remote_pattern;  // remote grants only: the page addresses admitted
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    std::optional<std::uint64_t> scope_ref;  // into command_scopes
};

struct ScopeRecord {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct AllowedOperationsTable {
    // Whether a name without a group ("<group>|<operation>") is looked up too.
    bool checks_program_commands = false;
    TextMap<std::vector<OperationGrant>> allowed_operations;
    TextMap<std::vector<OperationGrant>> denied_operations;
    std::map<std::uint64_t, ScopeRecord> command_scopes;
    TextMap<ScopeRecord> global_scopes;  // by group key
};

}  // namespace platform
