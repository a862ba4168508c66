#include "platform/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <stdexcept>

#include <unistd.h>

#include "platform/glib_owner.h"
#include "platform/x11.h"

namespace platform {

std::optional<std::string> MenuItem::set_text(const std::string& text) {
    if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return "menu text is not UTF-8";
    gtk_menu_item_set_label(item_, text.c_str());
    return std::nullopt;
}

std::string MenuItem::text() const {
    const char* label = gtk_menu_item_get_label(item_);
    return label ? label : "";
}

std::optional<MenuEntry> new_menu_item(const std::string& id, const std::string& label) {
    if (id.empty()) return std::nullopt;
    GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
    // Labels are shown as they are: no mnemonic underscores.
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(item), FALSE);
    return MenuEntry{id, std::make_shared<MenuItem>(item)};
}

MenuEntry new_menu_separator() { return MenuEntry{"", std::make_shared<MenuItem>(gtk_separator_menu_item_new())}; }

namespace {

struct ChoiceData {
    Tray::Handler* handler;
    std::string id;
};

std::filesystem::path write_icon(const std::string& identifier, const Icon& icon) {
    if (icon.rgba.size() != std::size_t(icon.width) * icon.height * 4 || icon.width == 0)
        throw std::runtime_error("no default window icon");
    std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / identifier;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    // Every running copy shows the same picture, so they share one file, replaced whole.
    std::filesystem::path file = dir / "tray-icon.png";
    GObjectOwner<GdkPixbuf> pb(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                        icon.height, icon.width * 4, nullptr, nullptr));
    GError* error = nullptr;
    gchar* png = nullptr;
    gsize png_size = 0;
    gboolean ok = gdk_pixbuf_save_to_buffer(pb.get(), &png, &png_size, "png", &error, nullptr);
    GCharOwner png_owner(png);
    ok = ok && g_file_set_contents(file.c_str(), png, static_cast<gssize>(png_size), &error);
    if (!ok) {
        std::string text = error ? error->message : "cannot write the tray icon";
        g_clear_error(&error);
        throw std::runtime_error(text);
    }
    return file;
}

}  // namespace

bool tray_host_available() {
    if (GObjectOwner<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)}) {
        GVariantOwner reply(g_dbus_connection_call_sync(
            bus.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr));
        bool hosted = false;
        if (reply) {
            GVariantOwner value(g_variant_get_child_value(reply.get(), 0));
            GVariantOwner inner(g_variant_get_variant(value.get()));
            hosted = g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
        }
        if (hosted) return true;
    }
    return x11::has_system_tray(gdk_display_get_default());
}

Tray::Tray(const std::string& id, const std::string& identifier, const Icon& icon, const std::string& title,
           const std::string& tooltip, const std::vector<MenuEntry>& menu, Handler on_choice)
    : on_choice_(std::move(on_choice)) {
    std::filesystem::path icon_file = write_icon(identifier, icon);
    menu_.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    for (const MenuEntry& e : menu) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_.get()), e.item->widget());
        if (!e.id.empty()) {
            g_signal_connect_data(
                e.item->widget(), "activate",
                G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                    auto* d = static_cast<ChoiceData*>(p);
                    (*d->handler)(d->id);
                }),
                new ChoiceData{&on_choice_, e.id}, [](gpointer p, GClosure*) { delete static_cast<ChoiceData*>(p); },
                GConnectFlags(0));
        }
    }
    gtk_widget_show_all(menu_.get());
    // The indicator gets the session bus and watches for the tray host each on its own; when the
    // host's name is reported first, it builds its watcher proxy on a bus it does not have yet and
    // never registers (seen on a loaded machine). With the shared connection already set up and
    // held, its own get of it completes before any reply from the bus can come in.
    session_bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    std::string indicator_id = id + "-" + std::to_string(getpid());
    AppIndicator* indicator =
        app_indicator_new(indicator_id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(indicator, title.c_str());
    // A StatusNotifierItem here has no tooltip of its own; hosts show the title on hover.
    (void)tooltip;
    // A left click opens the menu: what an indicator does with its menu.
    app_indicator_set_menu(indicator, GTK_MENU(menu_.get()));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    indicator_.reset(G_OBJECT(indicator));
}

Tray::~Tray() = default;

}  // namespace platform
