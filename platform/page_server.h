#pragma once
// The loopback HTTP server: page files at its root, local files under a secret prefix made at
// each start. Requests whose Host is not its own address are refused.
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "platform/asset_table.h"
#include "platform/glib_owner.h"

namespace platform {

class LoopbackListener;
class PathScope;

class PageServer {
public:
    // Listens on 127.0.0.1 at a free port, through a LoopbackListener. Throws std::runtime_error when it cannot.
    PageServer(AssetTable assets, PathScope& local_file_scope);
    ~PageServer();

    const std::string& origin() const { return origin_; }       // "http://127.0.0.1:PORT"
    const std::string& local_prefix() const { return prefix_; }  // secret path segment
    std::string page_url(const std::string& page_path) const;    // "index.html" -> origin + "/index.html"
    // Same origin as the server and not a local-file address.
    bool is_page_url(const std::string& url) const;

private:
    static void handle(SoupServer*, SoupServerMessage*, const char* path, GHashTable*, gpointer self);
    void serve_page(SoupServerMessage* msg, const char* path);
    void serve_local_file(SoupServerMessage* msg, const std::string& encoded_path, const std::string& range_header);

    AssetTable assets_;
    PathScope& local_file_scope_;
    GObjectOwner<SoupServer> server_;  // goes after its listener
    std::unique_ptr<LoopbackListener> listener_;
    std::string host_;    // "127.0.0.1:PORT"
    std::string origin_;
    std::string prefix_;
};

}  // namespace platform
