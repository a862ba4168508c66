#pragma once
// The application context the shell is built from: configuration, package information, page
// files, the default window icon and the permission tables. Built once, before the event loop.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/asset_table.h"
#include "platform/permissions.h"

namespace platform {

// One configured window; keys in the order the configuration lists them.
struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;  // a page file
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<bool> prevent_overflow;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title;
    bool fullscreen = false, focus = true, focusable = true, transparent = false, maximized = false;
    bool visible = true, decorations = true, always_on_bottom = false, always_on_top = false;
    bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
    std::optional<std::string> window_classname, theme;
    std::string title_bar_style = "default";
    std::optional<std::string> traffic_light_position;
    bool hidden_title = false, accept_first_mouse = false;
    std::optional<std::string> tabbing_identifier, additional_browser_args;
    bool shadow = true;
    std::optional<std::string> window_effects;
    bool incognito = false;
    std::optional<std::string> parent, proxy_url;
    bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false;
    std::optional<bool> devtools;
    std::optional<std::string> background_color, background_throttling;
    bool javascript_disabled = false, allow_link_preview = true, disable_input_accessory_view = false;
    std::optional<std::string> data_directory, data_store_identifier;
    std::string scroll_bar_style = "default";
};

struct SecurityConfig {
    std::optional<std::string> csp, dev_csp;      // none: no policy is put on pages
    std::vector<std::string> asset_scope_allow;  // local-file scope, patterns in order
    std::vector<std::string> asset_scope_deny;
    bool asset_protocol_enabled = true;
};

struct BuildConfig {
    std::string dev_url;
    std::string frontend_dist;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BuildConfig build;
    std::vector<std::string> bundle_icons;
};

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;  // the lower-case package name
};

struct Icon {
    unsigned width = 0, height = 0;
    std::span<const std::uint8_t> rgba;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    AssetTable assets;
    Icon default_window_icon;
    PermissionManifests permissions;
    AllowedOperationsTable allowed_operations;
};

}  // namespace platform
