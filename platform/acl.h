#pragma once
// The permission check of page calls against the allowed-operations table, and what a group's
// handler needs afterwards to limit its arguments to the granted scopes.
//
// A name holding "|" is a group operation ("<group>|<operation>"); any other name is one of the
// program's own commands. Only a local page (our page origin, in a live view) is ever admitted:
// a page of any other origin is refused every name, the program's own commands included.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/permissions.h"

namespace platform {

struct AclCall {
    std::string_view name;           // operation key or program command, as the page sent it
    std::string_view window_label;   // of the calling window
    std::string_view webview_label;  // of the calling web view
    bool local_page = false;         // the calling page is served at our page origin
};

struct AclVerdict {
    enum class Kind { program_command, admitted, refused };
    Kind kind = Kind::refused;
    // admitted: the grants that admit the call; they point into the table, which outlives them.
    std::vector<const OperationGrant*> grants;
    // refused: the page's error text.
    std::string error;
};

// program_command: hand the call to the dispatcher as it came. admitted: hand it to the group's
// handler with the grants. refused: answer the page with `error`, run nothing.
AclVerdict check_call(const AllowedOperationsTable& table, const AclCall& call);

// "Command <name> not allowed by ACL"
std::string not_allowed_text(std::string_view name);
// "Command <name> not found": for an admitted key whose group has no such operation (the
// operation alone), and for a program command that nothing answers.
std::string command_not_found_text(std::string_view name);

struct OperationKey {
    std::string_view group;
    std::string_view operation;
};
// Split at the first "|"; nothing for a name without one.
std::optional<OperationKey> split_operation_key(std::string_view name);

struct ScopeLists {
    std::vector<Json> allow;
    std::vector<Json> deny;
};
// The command scopes that the grants name, each once, then the group's global scope.
ScopeLists joined_scopes(const AllowedOperationsTable& table, std::string_view group,
                         const std::vector<const OperationGrant*>& grants);

// The patterns of the entries that carry `key` ("path" or "url"), in order. Path patterns keep
// their variables ("$HOME/**"); PathScope resolves and matches them.
std::vector<std::string> scope_patterns(const std::vector<Json>& entries, std::string_view key);

// Label and address patterns: "*" matches any run of characters ("/" included), every other
// character itself, case counting.
bool glob_matches(std::string_view pattern, std::string_view text);

// Nothing when `url` matches an allowed "url" entry and no denied one; otherwise
// "Not allowed to open url <url>".
std::optional<std::string> check_url_scope(const ScopeLists& scopes, std::string_view url);

}  // namespace platform
