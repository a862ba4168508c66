/*
 * Builds the tray menu from one constant table, which also defines the tray item ids a launch may
 * name, and routes menu choices: "quit" ends the application and any other id is sent to every
 * window as a "tray-menu" event. Only the click-through item is kept in a shared map, so its label
 * alone can be changed later from a page. When the desktop has no tray host, the manager window is
 * opened instead.
 */
#include "shell/tray.h"

#include <cstdio>
#include <stdexcept>

#include "platform/tray.h"
#include "shell/launch_request.h"
#include "shell/tray_item_map.h"

namespace shell {

namespace {

struct MenuRow {
    const char* id;  // nullptr: a separator
    const char* label;
};

// Row order is menu order; rows with a null id become separators and are skipped wherever ids are
// listed or matched.
constexpr MenuRow kMenu[] = {
    {"new_text", "新規テキスト付箋"},
    {"new_media", "新規メディア付箋 (ファイル)…"},
    {"new_media_url", "新規メディア付箋 (URL)…"},
    {"show_manager", "マネージャー…"},
    {nullptr, nullptr},
    {"toggle_edit", "クリックスルー: OFF"},
    {"z_top", "最前面"},
    {"z_normal", "通常"},
    {"z_bottom", "最背面"},
    {nullptr, nullptr},
    {"show_all", "全付箋表示"},
    {"hide_all", "全付箋非表示"},
    {nullptr, nullptr},
    {"quit", "終了"},
};

// Keeps the tray for the application's whole life.
struct TrayHolder {
    std::unique_ptr<platform::Tray> tray;
};

}  // namespace

bool is_tray_item(const std::string& id) {
    for (const MenuRow& row : kMenu)
        if (row.id && id == row.id) return true;
    return false;
}

std::string tray_item_ids(const std::string& sep) {
    std::string out;
    for (const MenuRow& row : kMenu)
        if (row.id) out += (out.empty() ? "" : sep) + row.id;
    return out;
}

void on_tray_menu_event(platform::App& app, const std::string& item_id) {
    if (item_id == "quit") {
        app.exit(0);
        return;
    }
    app.emit_to_all("tray-menu", item_id);
}

platform::CommandAnswer update_tray_menu_label(platform::App& app, const std::string& item_id, const std::string& label) {
    TrayItemMap* map = app.state<TrayItemMap>();
    if (!map) return platform::CommandAnswer::failure("tray items not registered");
    // The map's mutex guards the lookup and the label change together.
    std::lock_guard<std::mutex> lock(map->mutex);
    auto it = map->items.find(item_id);
    if (it == map->items.end()) return platform::CommandAnswer::failure("item not found");
    if (auto error = it->second->set_text(label)) return platform::CommandAnswer::failure(*error);
    return platform::CommandAnswer::success();
}

std::optional<std::string> build_tray(platform::App& app) {
    std::vector<platform::MenuEntry> entries;
    for (const MenuRow& row : kMenu) {
        if (!row.id) {
            entries.push_back(platform::new_menu_separator());
            continue;
        }
        auto item = platform::new_menu_item(row.id, row.label);
        // One item that cannot be made stops the whole tray build, with its id in the error.
        if (!item) return std::string("cannot create the menu item ") + row.id;
        entries.push_back(std::move(*item));
    }
    auto map = std::make_shared<TrayItemMap>();
    for (const auto& e : entries)
        if (e.id == "toggle_edit") map->items.emplace(e.id, e.item);
    app.manage(map);

    const auto& config = app.context().config;
    try {
        auto tray = std::make_unique<platform::Tray>(
            "main-tray", config.identifier, app.context().default_window_icon, config.product_name,
            config.product_name, entries, [&app](const std::string& id) { on_tray_menu_event(app, id); });
        // Handing the tray to the app keeps it alive past this function; the menu callback's
        // reference to app holds as long as the app owns the tray.
        app.manage(std::make_shared<TrayHolder>(TrayHolder{std::move(tray)}));
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    // Nothing would show the icon: the manager window is the way in instead.
    if (!platform::tray_host_available()) {
        std::fprintf(stderr, "no tray host on this desktop (no StatusNotifier host, no XEmbed tray); "
                             "opening the manager window\n");
        // An empty request is carried out as "show_manager".
        carry_out_launch_request(app, "");
    }
    return std::nullopt;
}

}  // namespace shell
