/*
 * Opens URLs and paths with the desktop's default application, but only after checking them
 * against the calling command's allow and deny scopes. A path is opened in its normalised form, as
 * a file URI. reveal_item_in_dir is always refused, and any other operation returns false.
 */
#include "platform/plugins/opener_plugin.h"

#include <glib.h>

#include "platform/acl.h"
#include "platform/command_args.h"
#include "platform/default_app.h"
#include "platform/glib_owner.h"
#include "platform/path_resolver.h"
#include "platform/path_scope.h"
#include "platform/plugin_host.h"
#include "platform/plugins/opener_page_script.h"

namespace platform {

std::optional<std::string> check_open_path_scope(const CallScope& scope, const PathResolver& resolver,
                                                 const std::string& path) {
    // Both scopes are built afresh for each call from the scope's "path" patterns. A path is let
    // through only if it normalises, matches an allowed pattern and matches no denied one: deny
    // wins over allow.
    PathScope allowed, denied;
    for (const std::string& p : scope_patterns(scope.allow, "path")) allowed.allow_pattern(p, resolver);
    for (const std::string& p : scope_patterns(scope.deny, "path")) denied.allow_pattern(p, resolver);
    auto normal = PathScope::normalise(path);
    if (normal && allowed.is_allowed(*normal) && !denied.is_allowed(*normal)) return std::nullopt;
    return "Not allowed to open path " + path;
}

namespace {

CommandAnswer open_url(const Invocation& inv, const CallScope& scope) {
    auto url = read_text_arg(inv, "url");
    if (auto* r = std::get_if<Refusal>(&url)) return CommandAnswer::failure(r->text);
    const std::string& address = std::get<std::string>(url);
    // check_url_scope returns a refusal text when the address is outside the scope.
    if (auto refusal = check_url_scope({scope.allow, scope.deny}, address)) return CommandAnswer::failure(*refusal);
    if (auto error = open_with_default_app(address)) return CommandAnswer::failure(*error);
    return CommandAnswer::success();
}

CommandAnswer open_path(PluginHost& app, const Invocation& inv, const CallScope& scope) {
    auto arg = read_text_arg(inv, "path");
    if (auto* r = std::get_if<Refusal>(&arg)) return CommandAnswer::failure(r->text);
    const std::string& path = std::get<std::string>(arg);
    if (auto refusal = check_open_path_scope(scope, app.paths(), path)) return CommandAnswer::failure(*refusal);
    // The checked, normalised path is the one opened: no ".." left to walk out of the scope.
    std::string normal = PathScope::normalise(path)->string();
    GCharOwner uri(g_filename_to_uri(normal.c_str(), nullptr, nullptr));
    // GLib's conversion returns null, for instance for a path that is not absolute; that case gets
    // the same refusal as an out-of-scope path.
    if (!uri) return CommandAnswer::failure("Not allowed to open path " + path);
    if (auto error = open_with_default_app(uri.get())) return CommandAnswer::failure(*error);
    return CommandAnswer::success();
}

}  // namespace

std::string OpenerPlugin::page_script() const { return opener_page_script::kSource; }

// Each handled operation answers before returning; returning true marks the operation as handled.
bool OpenerPlugin::handle(PluginHost& app, const std::string& op, Invocation& inv, const CallScope& scope) {
    if (op == "open_url") {
        inv.responder.answer(open_url(inv, scope));
    } else if (op == "open_path") {
        inv.responder.answer(open_path(app, inv, scope));
    } else if (op == "reveal_item_in_dir") {
        inv.responder.answer(CommandAnswer::failure("reveal_item_in_dir is not supported on this desktop"));
    } else {
        return false;
    }
    return true;
}

}  // namespace platform
