#include "platform/page_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/byte_range.h"
#include "platform/file_io.h"
#include "platform/glib_owner.h"
#include "platform/loopback_listener.h"
#include "platform/path_scope.h"
#include "platform/scope_resolve.h"
#include "platform/secure_random.h"

namespace platform {

namespace {
constexpr const char kLocalFileRoot[] = "/local-file/";
// The build names every file below this folder by a hash of its content.
constexpr const char kHashedAssetRoot[] = "/_app/immutable/";
}  // namespace

PageServer::PageServer(AssetTable assets, PathScope& local_file_scope)
    : assets_(assets), local_file_scope_(local_file_scope), prefix_(secure_random_hex(16)) {
    server_.reset(soup_server_new("server-header", "", nullptr));
    soup_server_add_handler(server_.get(), nullptr, &PageServer::handle, this, nullptr);
    listener_ = std::make_unique<LoopbackListener>(server_.get());
    const int port = listener_->port();
    host_ = "127.0.0.1:" + std::to_string(port);
    origin_ = "http://" + host_;
}

PageServer::~PageServer() {
    soup_server_disconnect(server_.get());
    listener_.reset();
}

std::string PageServer::page_url(const std::string& page_path) const {
    if (page_path.starts_with("http://") || page_path.starts_with("https://")) return page_path;
    return origin_ + (page_path.starts_with("/") ? "" : "/") + page_path;
}

bool PageServer::is_page_url(const std::string& url) const {
    if (!url.starts_with(origin_)) return false;
    std::string rest = url.substr(origin_.size());
    if (!(rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')) return false;
    // Local files share the origin but are never a page: they get no bridge.
    return !rest.starts_with(kLocalFileRoot);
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
    // Answered whole or in one range by us: libsoup would build a many-range answer in memory.
    std::string range = soup_message_headers_get_one(headers, "Range") ?: "";
    soup_message_headers_remove(headers, "Range");
    std::string p = path ? path : "/";
    const std::string local = std::string(kLocalFileRoot) + self->prefix_ + "/";
    if (p.starts_with(local)) {
        // The raw (still percent-encoded) path, so that encoded "/" and ".." survive to the check.
        GUri* uri = soup_server_message_get_uri(msg);
        std::string raw = g_uri_get_path(uri);
        self->serve_local_file(msg, raw.substr(local.size() - 1), range);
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
    // A hashed file never changes under its name: every window's page shares the web view's
    // one copy of it (its parsed style sheet and script source) instead of fetching its own.
    const bool hashed = file->key.starts_with(kHashedAssetRoot);
    soup_message_headers_replace(out, "Cache-Control", hashed ? "max-age=31536000, immutable" : "no-store");
    soup_server_message_set_response(msg, file->content_type.c_str(), SOUP_MEMORY_COPY,
                                     reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
}

void PageServer::serve_local_file(SoupServerMessage* msg, const std::string& encoded_path,
                                  const std::string& range_header) {
    GCharOwner decoded(g_uri_unescape_string(encoded_path.c_str(), nullptr));
    std::string path = decoded ? decoded.get() : "";
    ResolvedPath resolved = resolve_for_reading(local_file_scope_, path);
    if (resolved.outcome == ResolvedPath::Outcome::forbidden) {
        soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    // O_NOFOLLOW: a link put in the real path's place since the check is not followed.
    FileDescriptor fd(resolved.outcome == ResolvedPath::Outcome::allowed
                          ? ::open(resolved.real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)
                          : -1);
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        soup_server_message_set_status(msg, SOUP_STATUS_NOT_FOUND, nullptr);
        return;
    }
    GError* error = nullptr;
    GMappedFile* mapped = st.st_size > 0 ? g_mapped_file_new_from_fd(fd.get(), FALSE, &error) : nullptr;
    fd.reset();
    if (st.st_size > 0 && !mapped) {
        g_clear_error(&error);
        soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
        return;
    }
    GBytesOwner bytes(mapped ? g_mapped_file_get_bytes(mapped) : g_bytes_new(nullptr, 0));
    if (mapped) g_mapped_file_unref(mapped);
    gboolean uncertain = FALSE;
    gsize size = 0;
    const guchar* data = static_cast<const guchar*>(g_bytes_get_data(bytes.get(), &size));
    GCharOwner guessed(g_content_type_guess(path.c_str(), data, std::min<gsize>(size, 4096), &uncertain));
    GCharOwner mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(out, "Content-Type", mime ? mime.get() : "application/octet-stream");
    soup_message_headers_replace(out, "Accept-Ranges", "bytes");
    soup_message_headers_replace(out, "Cache-Control", "no-store");
    // A local HTML or SVG file shown as a document must not run as our page, nor a text file be
    // sniffed into one.
    soup_message_headers_replace(out, "Content-Security-Policy", "sandbox");
    soup_message_headers_replace(out, "X-Content-Type-Options", "nosniff");
    ByteRange range = pick_byte_range(range_header, size);
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (range.kind == ByteRange::Kind::unsatisfiable) {
        soup_message_headers_replace(out, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
        soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
        return;
    }
    if (range.kind == ByteRange::Kind::partial) {
        std::string content_range = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                    std::to_string(size);
        soup_message_headers_replace(out, "Content-Range", content_range.c_str());
        GBytesOwner part(g_bytes_new_from_bytes(bytes.get(), range.first, range.last - range.first + 1));
        soup_message_body_append_bytes(body, part.get());
        soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
        return;
    }
    soup_message_body_append_bytes(body, bytes.get());
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
}

}  // namespace platform
