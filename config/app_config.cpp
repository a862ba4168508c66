/*
 * Assembles the application context from fixed values: product and build settings, one window, the
 * asset scope, the package record, the permission tables and the default icon. parse_semver turns
 * the version text into numbers for the package record, so that text must stay in
 * major.minor.patch form or generate_context throws.
 */
#include "config/app_config.h"

#include <stdexcept>

#include "config/page_assets.h"
#include "config/permissions/permission_tables.h"

namespace config {

platform::SemVer parse_semver(const std::string& text) {
    platform::SemVer v;
    char tail = 0;
    // The trailing %c catches anything after the third number. "1.0.1" fills 3 fields, "1.0.1-rc"
    // fills 4 and "1.0" fills 2, so only the first passes.
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &v.major, &v.minor, &v.patch, &tail) != 3)
        throw std::invalid_argument("invalid version: " + text);
    return v;
}

namespace {

platform::WindowConfig controller_window() {
    // The window is created hidden and transparent, one pixel square at -10000,-10000, without
    // decorations or a taskbar entry.
    platform::WindowConfig w;
    w.label = "controller";
    w.create = true;
    w.url = "index.html";
    w.drag_drop_enabled = false;
    w.center = false;
    w.x = -10000.0;
    w.y = -10000.0;
    w.width = 1.0;
    w.height = 1.0;
    w.resizable = false;
    w.maximizable = true;
    w.minimizable = true;
    w.closable = true;
    w.title = "Pinora";
    w.fullscreen = false;
    w.focus = false;
    w.focusable = true;
    w.transparent = true;
    w.maximized = false;
    w.visible = false;
    w.decorations = false;
    w.always_on_bottom = false;
    w.always_on_top = false;
    w.visible_on_all_workspaces = false;
    w.content_protected = false;
    w.skip_taskbar = true;
    w.hidden_title = false;
    w.accept_first_mouse = false;
    w.shadow = false;
    w.incognito = false;
    w.zoom_hotkeys_enabled = false;
    w.browser_extensions_enabled = false;
    w.use_https_scheme = false;
    w.javascript_disabled = false;
    w.allow_link_preview = true;
    w.disable_input_accessory_view = false;
    w.scroll_bar_style = "default";
    return w;
}

}  // namespace

platform::AppContext generate_context(platform::AssetTable assets) {
    platform::AppContext ctx;
    platform::AppConfig& c = ctx.config;
    c.product_name = "Pinora";
    c.version = "1.0.1";
    c.identifier = kIdentifier;
    c.windows.push_back(controller_window());
    c.security.asset_scope_allow = {"$HOME/**",    "$DOCUMENT/**", "$DESKTOP/**", "$DOWNLOAD/**",
                                    "$PICTURE/**", "$VIDEO/**",    "$APPDATA/**", "$APPLOCALDATA/**"};
    c.build.dev_url = "http://localhost:1420/";
    c.build.frontend_dist = "../build";
    c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                      "icons/icon.ico"};
    ctx.assets = assets;
    // The version is parsed from c.version, so the package record and the config cannot disagree.
    ctx.package = {"Pinora", parse_semver(c.version), "kalvo", "Pinora - Desktop sticky notes with media",
                   "pinora"};
    ctx.permissions = make_permission_manifests();
    ctx.allowed_operations = make_allowed_operations_table();
    // A 32 by 32 icon with the embedded RGBA bytes, 32 * 32 * 4 = 4096.
    ctx.default_window_icon = {32, 32, default_window_icon_rgba()};
    return ctx;
}

}  // namespace config
