/*
 * Checks the generated permission manifests, the allowed-operations table, and the call and scope
 * checks against hand-written expectations. Both tables are generated once and cached in
 * function-local statics that every test reads. resolve_into flattens a permission or set into
 * "group|command" keys and "kind pattern" scopes. It follows "group:name" references across
 * groups, so a set's contents can be compared as flat ordered lists. The ACL tests run check_call
 * on sample calls and, for admitted ones, join the granted scopes before matching URLs and globs
 * against them.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/permissions/permission_tables.h"
#include "platform/acl.h"

using platform::AclCall;
using platform::AclVerdict;
using platform::Json;

namespace {

// Built on the first call and then shared read-only by every test below, so the generator runs
// once per test run.
const platform::PermissionManifests& manifests() {
    static const auto m = config::make_permission_manifests();
    return m;
}

// Cached the same way as manifests(): the allowed-operations table is generated once and reused by
// every test.
const platform::AllowedOperationsTable& table() {
    static const auto t = config::make_allowed_operations_table();
    return t;
}

// Splits on whitespace so the expected lists can be written as single strings. An empty or blank
// string gives an empty vector, which the cases use to mean "no commands".
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Renders a one-key scope object as "key value", so {"path": "$HOME"} becomes "path $HOME". Only
// the first key is read, and its value must be a string.
std::string scope_text(const Json& entry) {
    auto it = entry.begin();
    return it.key() + " " + it.value().get<std::string>();
}

// What a permission or set grants when resolved: "group|command" keys and "kind pattern" scopes.
struct Resolved {
    std::vector<std::string> allowed, denied, scope;
};

// A name containing ':' switches group first, so "window:default" inside core's default set
// resolves as set "default" of group "window". Otherwise the name is tried as a permission, then
// as "default" or a named set, whose members resolve recursively in order with duplicates kept. An
// unknown group or set makes at() throw std::out_of_range.
void resolve_into(const std::string& group, const std::string& name, Resolved& out) {
    auto colon = name.find(':');
    if (colon != std::string::npos) return resolve_into(name.substr(0, colon), name.substr(colon + 1), out);
    const auto& m = manifests().at(group);
    if (auto p = m.permissions.find(name); p != m.permissions.end()) {
        for (const auto& c : p->second.allowed_commands) out.allowed.push_back(group + "|" + c);
        for (const auto& c : p->second.denied_commands) out.denied.push_back(group + "|" + c);
        if (p->second.allowed_scope)
            for (const auto& e : *p->second.allowed_scope) out.scope.push_back(scope_text(e));
        return;
    }
    const auto& set = name == "default" ? m.default_set : m.sets.at(name);
    for (const auto& member : set.members) resolve_into(group, member, out);
}

// With group "g", the text "a b" becomes {"g|a", "g|b"}, the same key form that resolve_into
// produces.
std::vector<std::string> prefixed(const std::string& group, const std::string& commands) {
    std::vector<std::string> out;
    for (const auto& c : words(commands)) out.push_back(group + "|" + c);
    return out;
}

}  // namespace

// Pins the permission count of every group and checks that each manifest is stored under its own
// key. Each must also have a default set with an empty description and no scope schema. Its
// permissions may carry only identifiers, commands and allowed scopes. The figures sum to 533:
// 28+12+0+10+8+140+10+10+44+7+16+2+34+22+36+154.
TEST(PermissionManifests, CountsPerGroup) {
    const std::map<std::string, std::size_t> expected = {
        {"app", 28},   {"clipboard", 12}, {"core", 0},      {"dialog", 10},
        {"event", 8},  {"fs", 140},       {"global-hotkey", 10}, {"image", 10},
        {"menu", 44},  {"opener", 7},     {"path", 16},     {"resources", 2},
        {"store", 34}, {"tray", 22},      {"webview", 36},  {"window", 154},
    };
    std::map<std::string, std::size_t> actual;
    std::size_t sets = 0, scoped = 0, fs_scope_entries = 0;
    for (const auto& [key, m] : manifests()) {
        EXPECT_EQ(m.group_key, key);
        EXPECT_EQ(m.default_set.identifier, "default");
        EXPECT_EQ(m.default_set.description, "");
        EXPECT_FALSE(m.scope_schema);
        actual[key] = m.permissions.size();
        sets += m.sets.size();
        // Only fs may define named sets, so all 151 counted sets belong to it.
        if (key != "fs") {
            EXPECT_TRUE(m.sets.empty()) << key;
        }
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(p.identifier, id);
            EXPECT_FALSE(p.description || p.denied_scope || p.platform_filter || p.revision) << id;
            // The 76 scoped permissions are counted across all groups, while the 145 scope entries
            // are counted for fs alone.
            if (!p.allowed_scope) continue;
            ++scoped;
            if (key == "fs") fs_scope_entries += p.allowed_scope->size();
        }
        for (const auto& [id, s] : m.sets) EXPECT_EQ(s.identifier, id);
    }
    EXPECT_EQ(actual, expected);
    std::size_t total = 0;
    for (const auto& [key, n] : actual) total += n;
    EXPECT_EQ(total, 533u);
    EXPECT_EQ(sets, 151u);
    EXPECT_EQ(scoped, 76u);
    EXPECT_EQ(fs_scope_entries, 145u);
}

// The permissions that are not one operation's "allow-"/"deny-" pair, in full.
TEST(PermissionManifests, PermissionsOutsideTheRule) {
    struct Case {
        const char *group, *id, *allowed, *denied;
    } cases[] = {
        {"dialog", "allow-ask", "message", ""},
        {"dialog", "allow-confirm", "message", ""},
        {"dialog", "deny-ask", "", "message"},
        {"dialog", "deny-confirm", "", "message"},
        {"opener", "allow-default-urls", "", ""},
        {"fs", "allow-read-text-file-lines", "read_text_file_lines read_text_file_lines_next", ""},
        {"fs", "deny-read-text-file-lines", "", "read_text_file_lines"},
        {"fs", "allow-write-file", "write_file open write", ""},
        {"fs", "deny-write-file", "", "write_file"},
        {"fs", "read-all", "read_dir read_file read open read_text_file read_text_file_lines "
                           "read_text_file_lines_next seek stat lstat fstat exists watch unwatch", ""},
        {"fs", "read-files", "read_file read open read_text_file read_text_file_lines "
                             "read_text_file_lines_next seek stat lstat fstat exists", ""},
        {"fs", "read-dirs", "read_dir stat lstat fstat exists", ""},
        {"fs", "read-meta", "read_dir stat lstat fstat exists size", ""},
        {"fs", "write-all", "mkdir create copy_file remove rename truncate ftruncate write write_file "
                            "write_text_file", ""},
        {"fs", "write-files", "create copy_file remove rename truncate ftruncate write write_file "
                              "write_text_file", ""},
        {"fs", "create-app-specific-dirs", "mkdir scope-app-index", ""},
        {"fs", "read-app-specific-dirs-recursive", "read_dir read_file read_text_file "
                                                   "read_text_file_lines read_text_file_lines_next "
                                                   "exists scope-app-recursive", ""},
        {"fs", "deny-webview-data-linux", "", ""},
        {"fs", "deny-webview-data-windows", "", ""},
        {"fs", "scope", "", ""},
        {"app", "allow-webshell-version", "webshell_version", ""},
        {"webview", "deny-create-webview-window", "", "create_webview_window"},
    };
    // A blank column becomes an empty vector, meaning no commands. A permission's id need not name
    // its command: dialog's allow-ask grants "message". Among these cases only allow-default-urls
    // carries a scope.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.id);
        const auto& p = manifests().at(c.group).permissions.at(c.id);
        EXPECT_EQ(p.allowed_commands, words(c.allowed));
        EXPECT_EQ(p.denied_commands, words(c.denied));
        EXPECT_EQ(p.allowed_scope.has_value(), std::string(c.id) == "allow-default-urls");
    }
}

// Each fs scope permission lists its path patterns in order and grants or denies no commands. The
// named set checked at the end combines a command permission with a scope permission.
TEST(PermissionManifests, ScopePermissions) {
    struct Case {
        const char* id;
        const char* scope;
    } cases[] = {
        {"scope-home", "$HOME $HOME/*"},
        {"scope-home-index", "$HOME"},
        {"scope-home-recursive", "$HOME $HOME/**"},
        {"scope-resource-recursive", "$RESOURCE $RESOURCE/**"},
        {"scope-app-index", "$APPCONFIG $APPDATA $APPLOCALDATA $APPCACHE $APPLOG"},
        {"scope-app", "$APPCONFIG $APPCONFIG/* $APPDATA $APPDATA/* $APPLOCALDATA $APPLOCALDATA/* "
                      "$APPCACHE $APPCACHE/* $APPLOG $APPLOG/*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto& p = manifests().at("fs").permissions.at(c.id);
        ASSERT_TRUE(p.allowed_scope);
        std::vector<std::string> patterns;
        for (const auto& e : *p.allowed_scope) patterns.push_back(e.at("path").get<std::string>());
        EXPECT_EQ(patterns, words(c.scope));
        EXPECT_TRUE(p.allowed_commands.empty() && p.denied_commands.empty());
    }
    EXPECT_EQ(manifests().at("fs").sets.at("allow-video-meta-recursive").members,
              words("read-meta scope-video-recursive"));
}

// Identifiers are std::map keys, ordered byte by byte, and '-' (0x2d) sorts before any letter. So
// "allow-set-max-size" precedes "allow-set-maximizable": after "allow-set-max", '-' beats 'i'. A
// prefix such as "allow-remove" comes directly before "allow-remove-at".
TEST(PermissionManifests, IdentifiersSortByteByByte) {
    struct Case {
        const char *group, *before, *after;  // `after` follows `before` directly
    } cases[] = {
        {"menu", "allow-remove", "allow-remove-at"},
        {"menu", "allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"},
        {"window", "allow-set-max-size", "allow-set-maximizable"},
        {"window", "allow-set-size", "allow-set-size-constraints"},
        {"window", "allow-is-maximizable", "allow-is-maximized"},
        {"store", "allow-get", "allow-get-store"},
        {"global-hotkey", "allow-register", "allow-register-all"},
        {"fs", "allow-read", "allow-read-dir"},
        {"fs", "allow-start-accessing-security-scoped-resource", "allow-stat"},
        {"opener", "allow-default-urls", "allow-open-path"},
    };
    for (const auto& c : cases) {
        const auto& perms = manifests().at(c.group).permissions;
        auto it = perms.find(c.before);
        ASSERT_NE(it, perms.end()) << c.before;
        // The step must not reach the end, because `after` has to be the very next key rather than
        // merely a later one.
        ASSERT_NE(++it, perms.end()) << c.before;
        EXPECT_EQ(it->first, c.after);
    }
    // The group keys are ordered the same way, so "app" comes first and "window" last.
    EXPECT_EQ(manifests().begin()->first, "app");
    EXPECT_EQ(manifests().rbegin()->first, "window");
}

// core has no permissions of its own. Its default set only points at other groups' default sets
// through "group:default" references.
TEST(PermissionManifests, UmbrellaGathersTheCoreDefaults) {
    const auto& core = manifests().at("core");
    EXPECT_TRUE(core.permissions.empty());
    EXPECT_EQ(core.default_set.members,
              words("path:default event:default window:default webview:default app:default "
                    "image:default resources:default menu:default tray:default"));
}

// Each set is flattened by resolve_into and compared as ordered vectors, so member order matters
// as well as membership. Scopes are joined with '|' so they compare as one string. Empty default
// sets, such as global-hotkey's, resolve to nothing at all.
TEST(PermissionManifests, SetResolution) {
    struct Case {
        const char *group, *set;
        std::vector<std::string> allowed, denied;
        const char* scope;
    } cases[] = {
        {"window", "default",
         prefixed("window", "get_all_windows scale_factor inner_position outer_position inner_size "
                            "outer_size is_fullscreen is_minimized is_maximized is_focused "
                            "is_decorated is_resizable is_maximizable is_minimizable is_closable "
                            "is_visible is_enabled title current_monitor primary_monitor "
                            "monitor_from_point available_monitors cursor_position theme "
                            "is_always_on_top internal_toggle_maximize"),
         {}, ""},
        {"global-hotkey", "default", {}, {}, ""},
        {"clipboard", "default", {}, {}, ""},
        {"opener", "default", prefixed("opener", "open_url reveal_item_in_dir"), {},
         "url mailto:*|url tel:*|url http://*|url https://*"},
        {"opener", "allow-default-urls", {}, {}, "url mailto:*|url tel:*|url http://*|url https://*"},
        {"fs", "default",
         prefixed("fs", "mkdir scope-app-index read_dir read_file read_text_file read_text_file_lines "
                        "read_text_file_lines_next exists scope-app-recursive"),
         {}, ""},
        {"fs", "scope", {}, {}, ""},
        {"fs", "deny-default", {}, {}, ""},
        {"fs", "allow-app-read",
         prefixed("fs", "read_dir read_file read open read_text_file read_text_file_lines "
                        "read_text_file_lines_next seek stat lstat fstat exists watch unwatch"),
         {},
         "path $APPCONFIG|path $APPCONFIG/*|path $APPDATA|path $APPDATA/*|path $APPLOCALDATA|"
         "path $APPLOCALDATA/*|path $APPCACHE|path $APPCACHE/*|path $APPLOG|path $APPLOG/*"},
        {"fs", "allow-home-meta", prefixed("fs", "read_dir stat lstat fstat exists size"), {}, "path $HOME"},
        {"dialog", "default", prefixed("dialog", "message save open"), {}, ""},
        {"dialog", "allow-confirm", prefixed("dialog", "message"), {}, ""},
        {"dialog", "deny-ask", {}, prefixed("dialog", "message"), ""},
        {"store", "default",
         prefixed("store", "load get_store set get has delete clear reset keys values entries "
                           "length reload save set_record patch_record splice_record"),
         {}, ""},
        {"webview", "default",
         prefixed("webview", "get_all_webviews webview_position webview_size internal_toggle_devtools"),
         {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + ":" + c.set);
        Resolved r;
        resolve_into(c.group, c.set, r);
        EXPECT_EQ(r.allowed, c.allowed);
        EXPECT_EQ(r.denied, c.denied);
        std::string scope;
        for (const auto& s : r.scope) scope += (scope.empty() ? "" : "|") + s;
        EXPECT_EQ(scope, c.scope);
    }
    // Core's default expands through its nine referenced groups into 88 allowed keys, with no
    // denials and no scopes.
    Resolved core;
    resolve_into("core", "default", core);
    EXPECT_EQ(core.allowed.size(), 88u);
    EXPECT_TRUE(core.denied.empty() && core.scope.empty());
}

// Written out by hand from the list of granted operations: "name*N" has N grants, "name@R" names
// command scope R.
TEST(AllowedOperations, MatchesTheGrantedListing) {
    // Each token becomes a "group|name" key expecting one grant and no command scope unless
    // suffixed. "message*4" means four grants, and "open_path@1" means one grant with scope
    // reference 1. A token with both suffixes must put '@' last: that part is cut off first, then
    // the '*' count is read from what remains.
    const std::vector<std::pair<std::string, std::string>> granted = {
        {"app", "bundle_type identifier name register_listener remove_listener webshell_version version"},
        {"clipboard", "read_image read_text write_image write_text"},
        {"dialog", "message*4 open*2 save*2"},
        {"event", "emit*2 emit_to*2 listen*2 unlisten"},
        {"fs", "exists*2 mkdir*2 open read_dir read_file*2 read_text_file*2 read_text_file_lines "
               "read_text_file_lines_next remove scope-app-index scope-app-recursive write write_file "
               "write_text_file"},
        {"global-hotkey", "is_registered register unregister"},
        {"image", "from_bytes from_path new rgba size"},
        {"menu", "append create_default get insert is_checked is_enabled items new popup prepend "
                 "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
                 "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
                 "set_text text"},
        {"opener", "open_path@1 open_url reveal_item_in_dir"},
        {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
        {"resources", "close"},
        {"store", "clear delete entries get get_store has keys length load patch_record reload reset save set "
                  "set_record splice_record values"},
        {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
                 "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
        {"webview", "create_webview_window get_all_webviews internal_toggle_devtools "
                    "webview_position*2 webview_size*2"},
        {"window", "available_monitors close current_monitor cursor_position destroy get_all_windows "
                   "hide inner_position inner_size internal_toggle_maximize is_always_on_top "
                   "is_closable is_decorated is_enabled is_focused is_fullscreen is_maximizable "
                   "is_maximized is_minimizable is_minimized is_resizable is_visible*2 "
                   "monitor_from_point outer_position outer_size primary_monitor scale_factor "
                   "set_always_on_bottom set_always_on_top set_fade set_focus set_ignore_cursor_events "
                   "set_position set_size set_skip_taskbar set_title show start_dragging "
                   "start_resize_dragging theme title unminimize"},
    };
    // Compared as a whole through the defaulted ==, so a wrong grant count or scope reference
    // makes the map comparison fail.
    struct Expected {
        std::size_t grants = 1;
        std::optional<std::uint64_t> scope_ref;
        bool operator==(const Expected&) const = default;
    };
    std::map<std::string, Expected> expected, actual;
    std::size_t expected_grants = 0;
    for (const auto& [group, ops] : granted) {
        for (auto op : words(ops)) {
            Expected e;
            if (auto at = op.find('@'); at != std::string::npos) {
                e.scope_ref = std::stoull(op.substr(at + 1));
                op.resize(at);
            }
            if (auto star = op.find('*'); star != std::string::npos) {
                e.grants = std::stoul(op.substr(star + 1));
                op.resize(star);
            }
            expected_grants += e.grants;
            expected[group + "|" + op] = e;
        }
    }
    // 164 − 149 = 15 extra grants, all from starred tokens; for example, message*4 contributes
    // three of them.
    ASSERT_EQ(expected.size(), 149u);
    ASSERT_EQ(expected_grants, 164u);

    const auto& t = table();
    for (const auto& [key, grants] : t.allowed_operations) {
        // grants.front() requires every key to have at least one grant. The scope reference is
        // taken from the first grant, and the loop requires every other grant of the key to share
        // it.
        Expected a{grants.size(), grants.front().scope_ref};
        for (const auto& g : grants) {
            // Every grant in this program's table is local, allows window pattern "*" and has no
            // webview patterns.
            EXPECT_EQ(g.context, platform::GrantContext::local) << key;
            EXPECT_EQ(g.window_patterns, std::vector<std::string>{"*"}) << key;
            EXPECT_TRUE(g.webview_patterns.empty()) << key;
            EXPECT_EQ(g.scope_ref, a.scope_ref) << key;
        }
        actual[key] = a;
    }
    EXPECT_EQ(actual, expected);
    // Ungrouped names are not checked against this table, and nothing is denied.
    EXPECT_FALSE(t.checks_program_commands);
    EXPECT_TRUE(t.denied_operations.empty());

    // The only command scope has id 1, the one referenced by opener's open_path@1.
    ASSERT_EQ(t.command_scopes.size(), 1u);
    EXPECT_EQ(t.command_scopes.at(1).allow, Json::parse(R"([{"path": "$RESOURCE/**"}])").get<std::vector<Json>>());
    EXPECT_TRUE(t.command_scopes.at(1).deny.empty());

    // Global scopes exist only for fs and opener, and both hold allow entries only.
    ASSERT_EQ(t.global_scopes.size(), 2u);
    EXPECT_EQ(t.global_scopes.at("fs").allow, Json::parse(R"([
        {"path": "$HOME"}, {"path": "$HOME/**"}, {"path": "$DOCUMENT"}, {"path": "$DOCUMENT/**"},
        {"path": "$DESKTOP"}, {"path": "$DESKTOP/**"}, {"path": "$DOWNLOAD"}, {"path": "$DOWNLOAD/**"},
        {"path": "$APPDATA"}, {"path": "$APPDATA/**"}, {"path": "$APPLOCALDATA"},
        {"path": "$APPLOCALDATA/**"}])").get<std::vector<Json>>());
    EXPECT_EQ(t.global_scopes.at("opener").allow, Json::parse(R"([
        {"url": "mailto:*"}, {"url": "tel:*"}, {"url": "http://*"}, {"url": "https://*"}])")
                                                      .get<std::vector<Json>>());
    EXPECT_TRUE(t.global_scopes.at("fs").deny.empty() && t.global_scopes.at("opener").deny.empty());
}

// Runs each call from three window labels, first as local and then as non-local. Names without '|'
// go to the dispatcher unchecked, even unknown ones, because this table does not check program
// commands. Grouped names are admitted only by an exact, case-sensitive key, so "Window|show" and
// "window|" are refused. The admitted count is the key's grant count, e.g. four for
// dialog|message.
TEST(AclCheck, CallsFromEveryWindow) {
    const std::string dispatcher = "dispatcher";
    auto refusal = [](const std::string& name) { return "Command " + name + " not allowed by ACL"; };
    struct Case {
        std::string name;
        std::string local;         // "dispatcher", "admitted N", or the refusal text
        std::string handler = "";  // admitted: what the group's handler answers for a missing operation
    } cases[] = {
        {"window|set_always_on_top", "admitted 1"},
        {"webview|create_webview_window", "admitted 1"},
        {"event|emit_to", "admitted 2"},
        {"store|get", "admitted 1"},
        {"dialog|message", "admitted 4"},
        {"fs|read_text_file", "admitted 2"},
        {"opener|open_url", "admitted 1"},
        {"app|webshell_version", "admitted 1"},
        {"fs|scope-app-index", "admitted 1", "Command scope-app-index not found"},
        {"fs|scope-app-recursive", "admitted 1", "Command scope-app-recursive not found"},
        {"window|minimize", "Command window|minimize not allowed by ACL"},
        {"window|set_decorations", "Command window|set_decorations not allowed by ACL"},
        {"fs|stat", "Command fs|stat not allowed by ACL"},
        {"clipboard|clear", "Command clipboard|clear not allowed by ACL"},
        {"Window|show", "Command Window|show not allowed by ACL"},
        {"nothing|here", "Command nothing|here not allowed by ACL"},
        {"window|", "Command window| not allowed by ACL"},
        {"set_window_z_order", dispatcher},
        {"update_tray_menu_label", dispatcher},
        {"no_such_command", dispatcher},
    };
    // Converts a verdict into the same text form used by the `local` column.
    auto answer = [&](const AclVerdict& v) {
        switch (v.kind) {
            case AclVerdict::Kind::program_command: return dispatcher;
            case AclVerdict::Kind::admitted: return "admitted " + std::to_string(v.grants.size());
            case AclVerdict::Kind::refused: return v.error;
        }
        return std::string("?");
    };
    for (const char* label : {"controller", "manager", "note-abc"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label) + " " + c.name);
            auto local = platform::check_call(table(), AclCall{c.name, label, label, true});
            EXPECT_EQ(answer(local), c.local);
            // The two fs scope entries are granted as operations, but the fs handler has no such
            // command. A call therefore passes the ACL and then fails as not found;
            // split_operation_key splits the name at '|'.
            if (!c.handler.empty()) {
                auto key = platform::split_operation_key(c.name);
                ASSERT_TRUE(key);
                EXPECT_EQ(key->group, "fs");
                EXPECT_EQ(platform::command_not_found_text(key->operation), c.handler);
            }
            // With the last field false, every call is refused with the ACL text, program commands
            // included.
            auto foreign = platform::check_call(table(), AclCall{c.name, label, label, false});
            EXPECT_EQ(answer(foreign), refusal(c.name));
        }
    }
    EXPECT_EQ(platform::command_not_found_text("no_such_command"), "Command no_such_command not found");
}

// Rules of the check that this program's table does not exercise.
TEST(AclCheck, GrantPatternsDenialsAndProgramCommands) {
    // A grant admits a local call when either the window label or the webview label matches one of
    // its patterns. "note-1" matches "note-*" as the window, and "manager" matches as the webview.
    // Matching is case-sensitive, so "NOTE-1" with "Manager" is refused.
    platform::AllowedOperationsTable t;
    platform::OperationGrant notes;
    notes.window_patterns = {"note-*"};
    notes.webview_patterns = {"manager"};
    platform::OperationGrant remote;
    remote.context = platform::GrantContext::remote;
    remote.remote_pattern = "https://*";
    remote.window_patterns = {"*"};
    t.allowed_operations["window|show"] = {notes};
    // A grant for the remote context does not admit a local call, so window|hide is refused even
    // from "note-1".
    t.allowed_operations["window|hide"] = {remote};
    t.allowed_operations["window|close"] = {notes};
    // A matching denial outweighs the matching allow, so window|close is refused for "note-1" with
    // "manager".
    t.denied_operations["window|close"] = {notes};
    t.allowed_operations["path_exists"] = {notes};
    // With this flag set, ungrouped names are checked against the table too. path_exists is
    // admitted only for a matching label, and delete_thumb, which has no entry, is refused.
    t.checks_program_commands = true;

    struct Case {
        const char *name, *window, *webview;
        bool admitted;
    } cases[] = {
        {"window|show", "note-1", "x", true},
        {"window|show", "controller", "manager", true},
        {"window|show", "controller", "controller", false},
        {"window|show", "NOTE-1", "Manager", false},
        {"window|hide", "note-1", "note-1", false},
        {"window|close", "note-1", "manager", false},
        {"path_exists", "note-1", "note-1", true},
        {"path_exists", "controller", "controller", false},
        {"delete_thumb", "note-1", "note-1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.window + " " + c.webview);
        auto v = platform::check_call(t, AclCall{c.name, c.window, c.webview, true});
        // An admitted grouped name reports admitted, while an admitted ungrouped name reports
        // program_command.
        bool grouped = std::string(c.name).find('|') != std::string::npos;
        if (c.admitted) {
            EXPECT_EQ(v.kind, grouped ? AclVerdict::Kind::admitted : AclVerdict::Kind::program_command);
        } else {
            EXPECT_EQ(v.kind, AclVerdict::Kind::refused);
            EXPECT_EQ(v.error, std::string("Command ") + c.name + " not allowed by ACL");
        }
    }
}

TEST(AclScopes, JoinedScopesOfAdmittedCalls) {
    struct Case {
        const char* name;
        const char *paths, *urls;
    } cases[] = {
        {"opener|open_path", "$RESOURCE/**", "mailto:* tel:* http://* https://*"},
        {"opener|open_url", "", "mailto:* tel:* http://* https://*"},
        {"fs|read_text_file",
         "$HOME $HOME/** $DOCUMENT $DOCUMENT/** $DESKTOP $DESKTOP/** $DOWNLOAD $DOWNLOAD/** "
         "$APPDATA $APPDATA/** $APPLOCALDATA $APPLOCALDATA/**",
         ""},
        {"window|show", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = platform::check_call(table(), AclCall{c.name, "manager", "manager", true});
        ASSERT_EQ(v.kind, AclVerdict::Kind::admitted);
        auto scopes = platform::joined_scopes(table(), platform::split_operation_key(c.name)->group, v.grants);
        // scope_patterns keeps only entries stored under the given key, which lets path and URL
        // patterns be checked separately.
        EXPECT_EQ(platform::scope_patterns(scopes.allow, "path"), words(c.paths));
        EXPECT_EQ(platform::scope_patterns(scopes.allow, "url"), words(c.urls));
        EXPECT_TRUE(scopes.deny.empty());
    }
}

TEST(AclScopes, OpenUrl) {
    auto v = platform::check_call(table(), AclCall{"opener|open_url", "manager", "manager", true});
    auto scopes = platform::joined_scopes(table(), "opener", v.grants);
    const char* admitted[] = {"https://www.youtube.com/watch?v=abc", "http://example.com/a/b",
                              "mailto:someone@example.com", "tel:+81-3-0000", "https://"};
    for (const char* url : admitted) EXPECT_EQ(platform::check_url_scope(scopes, url), std::nullopt) << url;
    const char* refused[] = {"ftp://example.com/x", "file:///etc/passwd", "HTTPS://EXAMPLE.COM",
                             "https:/example.com", "javascript:alert(1)", " https://x", ""};
    for (const char* url : refused)
        EXPECT_EQ(platform::check_url_scope(scopes, url), std::string("Not allowed to open url ") + url);

    platform::ScopeLists with_deny;
    with_deny.allow = {Json{{"url", "https://*"}}};
    with_deny.deny = {Json{{"url", "https://bad.example/*"}}, Json{{"path", "https://*"}}};
    EXPECT_EQ(platform::check_url_scope(with_deny, "https://good.example/"), std::nullopt);
    EXPECT_EQ(platform::check_url_scope(with_deny, "https://bad.example/x"),
              "Not allowed to open url https://bad.example/x");
}

// '*' matches any run of characters, including '/', ':' and nothing at all, and a pattern must
// cover the whole text. So "a*b*c" rejects a trailing "d", and "*c" matches "abcbc" with '*'
// taking "abcb". "**" behaves like '*', and an empty pattern matches only empty text.
TEST(AclScopes, GlobPatterns) {
    struct Case {
        const char *pattern, *text;
        bool matches;
    } cases[] = {
        {"*", "", true},
        {"*", "a/b:c", true},
        {"note-*", "note-", true},
        {"note-*", "note", false},
        {"a*b*c", "a/x/b/y/c", true},
        {"a*b*c", "a/x/b/y/cd", false},
        {"*c", "abcbc", true},
        {"**", "x", true},
        {"abc", "ABC", false},
        {"abc", "abcd", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::glob_matches(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}
