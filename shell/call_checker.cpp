/*
 * Builds the permission callback that each page call passes through: it asks the access-control
 * layer for a verdict on the operation key, window, web view and page locality, and turns it into
 * a CallCheck, either a refusal text, a route to the program's own commands, or a plug-in route
 * with allow and deny scopes.
 */
#include "shell/call_checker.h"

#include "platform/acl.h"

namespace shell {

platform::CallChecker make_call_checker() {
    return [](const platform::App& app, const std::string& key, const std::string& window_label,
              const std::string& webview_label, bool local_page) {
        const platform::AllowedOperationsTable& table = app.context().allowed_operations;
        platform::AclVerdict verdict = platform::check_call(table, {key, window_label, webview_label, local_page});
        platform::CallCheck check;
        switch (verdict.kind) {
            case platform::AclVerdict::Kind::refused:
                check.refusal = verdict.error;
                break;
            case platform::AclVerdict::Kind::program_command:
                check.route = platform::CallCheck::Route::program_command;
                break;
            case platform::AclVerdict::Kind::admitted: {
                check.route = platform::CallCheck::Route::plugin;
                auto key_parts = platform::split_operation_key(key);
                // The scopes come from the key's group, joined over the grants this verdict
                // admitted.
                platform::ScopeLists scopes = platform::joined_scopes(table, key_parts->group, verdict.grants);
                check.scope = {std::move(scopes.allow), std::move(scopes.deny)};
                break;
            }
        }
        return check;
    };
}

}  // namespace shell
