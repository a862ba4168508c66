#pragma once
// The row form in which the generated permission data is stored. A list is one text with an
// item per line; a scope entry is its key, a blank and its pattern ("path $HOME/**").
#include <cstdint>
#include <span>

#include "platform/permissions.h"

namespace config::permission_rows {

struct ManifestRow {
    const char* group;
    const char* default_members;
};

struct PermissionRow {
    const char* group;
    const char* identifier;
    const char* allowed;
    const char* denied;
    const char* scope;  // nullptr: the permission carries no scope at all
};

struct SetRow {
    const char* group;
    const char* identifier;
    const char* members;
};

struct GrantRow {
    const char* key;
    const char* window_patterns;
    const char* webview_patterns;
    std::uint64_t scope_ref;  // 0: none
};

struct CommandScopeRow {
    std::uint64_t ref;
    const char* allow;
    const char* deny;
};

struct GlobalScopeRow {
    const char* group;
    const char* allow;
    const char* deny;
};

platform::PermissionManifests build_manifests(std::span<const ManifestRow> manifests,
                                              std::span<const PermissionRow> permissions,
                                              std::span<const SetRow> sets);

platform::AllowedOperationsTable build_table(std::span<const GrantRow> allowed,
                                             std::span<const GrantRow> denied,
                                             std::span<const CommandScopeRow> command_scopes,
                                             std::span<const GlobalScopeRow> global_scopes);

}  // namespace config::permission_rows
