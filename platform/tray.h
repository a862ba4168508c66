#pragma once
// The tray icon and its menu, through Ayatana AppIndicator (a StatusNotifierItem on the session
// bus; an XEmbed icon where no watcher runs).
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/glib_owner.h"

namespace platform {

// A text item of the menu; the same item the menu shows, so a new text shows at once.
class MenuItem {
public:
    explicit MenuItem(GtkWidget* item) : item_(GTK_MENU_ITEM(g_object_ref_sink(item))) {}
    ~MenuItem() { g_object_unref(item_); }
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;
    // Nothing on success, or an error text.
    std::optional<std::string> set_text(const std::string& text);
    std::string text() const;
    GtkWidget* widget() const { return GTK_WIDGET(item_); }

private:
    GtkMenuItem* item_;
};

struct MenuEntry {
    std::string id;  // empty for a separator
    std::shared_ptr<MenuItem> item;
};

// An entry of the menu: a text item with its id, or a separator.
std::optional<MenuEntry> new_menu_item(const std::string& id, const std::string& label);
MenuEntry new_menu_separator();

// Whether the desktop shows tray icons: a StatusNotifier watcher with a host on the session bus,
// or an XEmbed system tray on the screen.
bool tray_host_available();

class Tray {
public:
    using Handler = std::function<void(const std::string& item_id)>;

    // The icon is written once to a private runtime folder, since the indicator names icons by
    // file. Throws std::runtime_error when the icon cannot be made.
    Tray(const std::string& id, const std::string& identifier, const Icon& icon, const std::string& title,
         const std::string& tooltip, const std::vector<MenuEntry>& menu, Handler on_choice);
    ~Tray();

private:
    // In this order so that the indicator goes first, then its menu, then the bus it used, and
    // the handler its items call last.
    Handler on_choice_;
    GObjectOwner<GDBusConnection> session_bus_;  // held while the indicator lives
    GObjectOwner<GtkWidget> menu_;
    GObjectOwner<GObject> indicator_;  // an AppIndicator
};

}  // namespace platform
