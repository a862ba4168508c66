#pragma once
// The channel between the pages and the native side.
//
// Every view gets two user scripts in its top frame only: in the page's world the page's end of
// the bridge, and in a script world of the bridge's own the native channel with a secret token
// of that view. A message counts only when its token is that of a live view whose page has the
// page origin.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class WindowHost;

class Bridge {
public:
    explicit Bridge(WindowHost& app) : app_(app) {}

    // The script world that holds the native channel.
    static constexpr const char kWorld[] = "pinora-bridge";

    // The content of a new view of the window `label`: the channel's script holding `token` and
    // the message channel in the bridge's world; the bridge's page script, then the plug-ins'
    // scripts in the page's world. Owned by the caller.
    WebKitUserContentManager* new_content(const std::string& label, const std::string& token);
    // The window label that a view's content was made for, or null.
    static const char* window_label_of(WebKitWebView* view);

    // Plug-in scripts, run at the start of every page after the bridge's own.
    void add_page_script(const std::string& source) { page_scripts_.push_back(source); }

    // 128 random bits from the system's secure source, in hex.
    static std::string new_token();

private:
    static gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer self);
    void handle_message(WebKitUserContentManager* manager, std::string_view text, WebKitScriptMessageReply* reply,
                        JSCContext* js);
    std::string page_script(const std::string& label) const;
    std::string channel_script(const std::string& token) const;

    WindowHost& app_;
    std::vector<std::string> page_scripts_;
};

}  // namespace platform
