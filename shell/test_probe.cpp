#include "shell/test_probe.h"

#ifdef PINORA_TEST_PROBE
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <gtk/gtk.h>

#include "platform/app.h"
#include "platform/web_window.h"

namespace shell {

namespace {

struct Request {
    GDataInputStream* in;
    GOutputStream* out;
    platform::App* app;
};

void reply(GOutputStream* out, const platform::Json& answer) {
    std::string line = platform::dump_json(answer) + "\n";
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

void read_next(Request* r);

// The title and text of every message dialog on screen.
platform::Json shown_message_dialogs() {
    platform::Json list = platform::Json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_mapped(GTK_WIDGET(l->data))) continue;
        gchar* text = nullptr;
        g_object_get(l->data, "text", &text, nullptr);
        const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
        list.push_back({{"title", title ? title : ""}, {"text", text ? text : ""}});
        g_free(text);
    }
    g_list_free(toplevels);
    return list;
}

void on_line(GObject* source, GAsyncResult* res, gpointer p) {
    auto* r = static_cast<Request*>(p);
    gsize len = 0;
    gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), res, &len, nullptr);
    if (!line) {
        g_object_unref(r->in);
        delete r;
        return;
    }
    auto request = platform::parse_page_json(line);
    g_free(line);
    if (request && request->is_object() && request->value("dialogs", false)) {
        reply(r->out, {{"ok", true}, {"value", shown_message_dialogs()}});
        read_next(r);
        return;
    }
    platform::WebWindow* w = nullptr;
    if (request && request->is_object()) w = r->app->window(request->value("label", ""));
    if (!w) {
        reply(r->out, {{"ok", false}, {"error", "no such window"}});
        read_next(r);
        return;
    }
    std::string js = request->value("js", "");
    webkit_web_view_evaluate_javascript(
        w->view(), js.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer p) {
            auto* r = static_cast<Request*>(p);
            GError* error = nullptr;
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error);
            if (!v) {
                reply(r->out, {{"ok", false}, {"error", error ? error->message : "failed"}});
                g_clear_error(&error);
            } else {
                gchar* json = jsc_value_to_json(v, 0);
                auto value = json ? platform::parse_page_json(json) : std::nullopt;
                reply(r->out, {{"ok", true}, {"value", value ? *value : platform::Json()}});
                g_free(json);
                g_object_unref(v);
            }
            read_next(r);
        },
        r);
}

void read_next(Request* r) { g_data_input_stream_read_line_async(r->in, G_PRIORITY_DEFAULT, nullptr, &on_line, r); }

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer app) {
    g_object_ref(connection);
    auto* r = new Request{g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))),
                          g_io_stream_get_output_stream(G_IO_STREAM(connection)), static_cast<platform::App*>(app)};
    read_next(r);
    return TRUE;
}

}  // namespace

void start_test_probe(platform::App& app) {
    const char* path = g_getenv("PINORA_PROBE_SOCKET");
    if (!path) return;
    GSocketService* service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path);
    g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                  nullptr, nullptr, nullptr);
    g_object_unref(address);
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
    g_socket_service_start(service);
}

}  // namespace shell

#else

namespace shell {
void start_test_probe(platform::App&) {}
}  // namespace shell

#endif
