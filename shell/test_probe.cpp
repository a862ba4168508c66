/*
 * In the test build, serves a Unix stream socket whose connections are read line by line: each
 * line asks either for the message dialogs shown so far or for a script to run in a named window's
 * page, and each gets one answer line. Every connection owns a heap Request that chains its reads:
 * the next line is read only after the current one is answered, so answers keep the order of
 * requests. Outside the test build start_test_probe does nothing.
 */
#include "shell/test_probe.h"

#ifdef PINORA_TEST_PROBE
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include "platform/app.h"
#include "platform/bridge_message.h"
#include "platform/glib_owner.h"
#include "platform/page_probe.h"

namespace shell {

namespace {

// Lives from the incoming connection until a read returns no line; out is borrowed from the
// connection that it holds.
struct Request {
    platform::GObjectOwner<GSocketConnection> connection;
    platform::GObjectOwner<GDataInputStream> in;
    GOutputStream* out;  // the connection's
    platform::App* app;
};

void reply(GOutputStream* out, const platform::CommandAnswer& answer) {
    std::string line = platform::answer_text(answer) + "\n";
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
}

void read_next(Request* r);

void on_line(GObject* source, GAsyncResult* res, gpointer p) {
    auto* r = static_cast<Request*>(p);
    gsize len = 0;
    platform::GCharOwner line(g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), res, &len, nullptr));
    // No line means the stream ended or the read failed; deleting the Request ends this
    // connection's chain of reads.
    if (!line) {
        delete r;
        return;
    }
    auto request = platform::parse_page_json(line.get());
    if (request && request->is_object() && request->value("dialogs", false)) {
        reply(r->out, platform::CommandAnswer::success(platform::shown_message_dialogs()));
        read_next(r);
        return;
    }
    platform::WebWindow* w = nullptr;
    // A request that is not an object, has no label or names no open window gets the same failure.
    if (request && request->is_object()) w = r->app->window(request->value("label", ""));
    if (!w) {
        reply(r->out, platform::CommandAnswer::failure("no such window"));
        read_next(r);
        return;
    }
    // The next read waits for the page's answer, so one connection runs one script at a time; r
    // stays alive until a later read returns no line.
    platform::evaluate_in_page(*w, request->value("js", ""), request->value("world", ""),
                               [r](const platform::CommandAnswer& answer) {
        reply(r->out, answer);
        read_next(r);
    });
}

void read_next(Request* r) {
    g_data_input_stream_read_line_async(r->in.get(), G_PRIORITY_DEFAULT, nullptr, &on_line, r);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer app) {
    GIOStream* stream = G_IO_STREAM(connection);
    // The extra reference keeps the connection open after this handler returns, since the service
    // drops its own reference then.
    auto* r = new Request{platform::GObjectOwner<GSocketConnection>(G_SOCKET_CONNECTION(g_object_ref(connection))),
                          platform::GObjectOwner<GDataInputStream>(
                              g_data_input_stream_new(g_io_stream_get_input_stream(stream))),
                          g_io_stream_get_output_stream(stream), static_cast<platform::App*>(app)};
    read_next(r);
    // TRUE marks the connection as handled, so no other incoming handler runs.
    return TRUE;
}

}  // namespace

void start_test_probe(platform::App& app) {
    const char* path = g_getenv("PINORA_PROBE_SOCKET");
    if (!path) return;
    // The program that started itself again after a fatal error listens where it did before.
    g_unlink(path);
    GSocketService* service = g_socket_service_new();  // lives as long as the program
    platform::GObjectOwner<GSocketAddress> address(g_unix_socket_address_new(path));
    g_socket_listener_add_address(G_SOCKET_LISTENER(service), address.get(), G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    // The App must outlive the service; it is passed as a raw pointer to each connection.
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
    g_socket_service_start(service);
}

}  // namespace shell

#else

namespace shell {
void start_test_probe(platform::App&) {}
}  // namespace shell

#endif
