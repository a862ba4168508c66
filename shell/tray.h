#pragma once
#include <optional>
#include <string>

#include "platform/app.h"

namespace shell {

// The setup hook: builds the tray menu, registers the tray item map and creates the tray icon.
std::optional<std::string> build_tray(platform::App& app);

// Whether `id` is one of the tray menu's items ("quit" included); all their ids, joined by `sep`.
bool is_tray_item(const std::string& id);
std::string tray_item_ids(const std::string& sep);

// "quit" ends the program with exit code 0; any other item goes to every window as "tray-menu".
void on_tray_menu_event(platform::App& app, const std::string& item_id);

// The `update_tray_menu_label` command: gives a relabelable tray item (see TrayItemMap) new text.
platform::CommandAnswer update_tray_menu_label(platform::App& app, const std::string& item_id,
                                               const std::string& label);

}  // namespace shell
