/*
 * Test-only probes of the running program: a list of the message dialogs on screen, and running a
 * script in a window's page with its value handed back as JSON through a callback.
 */
#include "platform/page_probe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/glib_owner.h"
#include "platform/web_window.h"

namespace platform {

Json shown_message_dialogs() {
    Json list = Json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        // Dialogs that exist but are not mapped are left out.
        if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
        gchar* text = nullptr;
        g_object_get(l->data, "text", &text, nullptr);
        GCharOwner owned_text(text);
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        list.push_back({{"title", title ? title : ""}, {"text", text ? text : ""}});
    }
    // Frees the list only; the windows belong to GTK.
    g_list_free(toplevels);
    return list;
}

void evaluate_in_page(WebWindow& window, const std::string& script, const std::string& world,
                      std::function<void(const CommandAnswer&)> done) {
    using Done = std::function<void(const CommandAnswer&)>;
    // The callback is copied to the heap and passed as user data, because the result arrives later
    // in a plain C callback.
    webkit_web_view_evaluate_javascript(
        window.view(), script.c_str(), -1, world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer p) {
            // Takes the copy back, so it is freed on both the failure and the success path.
            std::unique_ptr<Done> done(static_cast<Done*>(p));
            GError* error = nullptr;
            GObjectOwner<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error));
            if (!value) {
                (*done)(CommandAnswer::failure(error ? error->message : "failed"));
                g_clear_error(&error);
                return;
            }
            GCharOwner json(jsc_value_to_json(value.get(), 0));
            // A value whose JSON text fails to parse, or that has none, is answered as null.
            auto parsed = json ? parse_page_json(json.get()) : std::nullopt;
            (*done)(CommandAnswer::success(parsed ? *parsed : Json()));
        },
        new Done(std::move(done)));
}

}  // namespace platform
