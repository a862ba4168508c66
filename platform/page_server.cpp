#include "platform/page_server.h"

#include <sys/stat.h>

#include <stdexcept>

#include "platform/path_scope.h"

namespace platform {

namespace {
constexpr const char kLocalFileRoot[] = "/local-file/";

std::string random_hex(int bytes) {
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < bytes; ++i) {
        guint32 v = g_random_int();
        out.push_back(digits[v & 15]);
        out.push_back(digits[(v >> 4) & 15]);
    }
    return out;
}
}  // namespace

PageServer::PageServer(AssetTable assets, PathScope& local_file_scope)
    : assets_(assets), local_file_scope_(local_file_scope), prefix_(random_hex(16)) {
    server_ = soup_server_new("server-header", "", nullptr);
    soup_server_add_handler(server_, nullptr, &PageServer::handle, this, nullptr);
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    gboolean ok = soup_server_listen(server_, address, SoupServerListenOptions(0), &error);
    g_object_unref(address);
    if (!ok) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(server_);
        throw std::runtime_error("page server: " + text);
    }
    GSList* uris = soup_server_get_uris(server_);
    int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    host_ = "127.0.0.1:" + std::to_string(port);
    origin_ = "http://" + host_;
}

PageServer::~PageServer() {
    if (server_) {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
}

std::string PageServer::page_url(const std::string& page_path) const {
    if (page_path.starts_with("http://") || page_path.starts_with("https://")) return page_path;
    return origin_ + (page_path.starts_with("/") ? "" : "/") + page_path;
}

bool PageServer::is_page_url(const std::string& url) const {
    return url == origin_ || url.starts_with(origin_ + "/") || url.starts_with(origin_ + "?") ||
           url.starts_with(origin_ + "#");
}

void PageServer::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self_ptr) {
    auto* self = static_cast<PageServer*>(self_ptr);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    const char* host = soup_message_headers_get_one(headers, "Host");
    // A page of another site could reach a loopback port through the browser; only requests
    // that name this very address are ours.
    if (!host || self->host_ != host) {
        soup_server_message_set_status(msg, SOUP_STATUS_MISDIRECTED_REQUEST, nullptr);
        return;
    }
    const char* method = soup_server_message_get_method(msg);
    if (method != SOUP_METHOD_GET && method != SOUP_METHOD_HEAD) {
        soup_server_message_set_status(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
        return;
    }
    std::string p = path ? path : "/";
    const std::string local = std::string(kLocalFileRoot) + self->prefix_ + "/";
    if (p.starts_with(local)) {
        // The raw (still percent-encoded) path, so that encoded "/" and ".." survive to the check.
        GUri* uri = soup_server_message_get_uri(msg);
        std::string raw = g_uri_get_path(uri);
        self->serve_local_file(msg, raw.substr(local.size() - 1));
        return;
    }
    if (p.starts_with(kLocalFileRoot)) {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    self->serve_page(msg, path);
}

void PageServer::serve_page(SoupServerMessage* msg, const char* path) {
    // libsoup hands the path already decoded; the lookup decodes escapes once more, which is
    // harmless for our own file names and keeps the lookup testable on raw paths.
    GUri* uri = soup_server_message_get_uri(msg);
    const char* raw = g_uri_get_path(uri);
    auto file = serve_page_file(assets_, raw ? raw : path);
    if (!file) {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    soup_server_message_set_response(msg, file->content_type.c_str(), SOUP_MEMORY_COPY,
                                     reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
}

void PageServer::serve_local_file(SoupServerMessage* msg, const std::string& encoded_path) {
    char* decoded = g_uri_unescape_string(encoded_path.c_str(), nullptr);
    std::string path = decoded ? decoded : "";
    g_free(decoded);
    auto normal = PathScope::normalise(path);
    struct stat st {};
    if (!normal || !local_file_scope_.is_allowed(*normal)) {
        soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    if (stat(normal->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    GError* error = nullptr;
    GMappedFile* mapped = st.st_size > 0 ? g_mapped_file_new(normal->c_str(), FALSE, &error) : nullptr;
    if (st.st_size > 0 && !mapped) {
        g_clear_error(&error);
        soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    GBytes* bytes = mapped ? g_mapped_file_get_bytes(mapped) : g_bytes_new(nullptr, 0);
    if (mapped) g_mapped_file_unref(mapped);
    gboolean uncertain = FALSE;
    gsize size = 0;
    const guchar* data = static_cast<const guchar*>(g_bytes_get_data(bytes, &size));
    gchar* guessed = g_content_type_guess(normal->c_str(), data, std::min<gsize>(size, 4096), &uncertain);
    gchar* mime = guessed ? g_content_type_get_mime_type(guessed) : nullptr;
    g_free(guessed);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(out, "Content-Type", mime ? mime : "application/octet-stream");
    soup_message_headers_replace(out, "Accept-Ranges", "bytes");
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    g_free(mime);
    // A whole body lets libsoup answer Range requests by itself (206 and Content-Range).
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    soup_message_body_append_bytes(body, bytes);
    g_bytes_unref(bytes);
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
}

}  // namespace platform
