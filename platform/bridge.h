#pragma once
// Web views and the channel between their pages and the native side.
//
// Every view gets a user script in its top frame only, holding a secret token of that view;
// a message counts only when its token is that of a live view whose page has the page origin.
// Events reach pages through evaluate_javascript with JSON payloads.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/window_options.h"

namespace platform {

class App;

class Bridge {
public:
    explicit Bridge(App& app);
    ~Bridge();

    // A new view for a window of this label, related to the seed view (the first one made, the
    // controller's) so that all share one web process. The reference is floating: the window's
    // container takes it.
    WebKitWebView* create_view(const std::string& label, const std::string& token, const WindowOptions& options);

    // The script that delivers one event to a page; it evaluates to whether the page listens.
    static std::string event_script(const std::string& event, const Json& payload);

    // Plug-in scripts, run at the start of every page after the bridge's own.
    void add_page_script(const std::string& source) { page_scripts_.push_back(source); }

    // 128 random bits from the system's secure source, in hex.
    static std::string new_token();

private:
    static gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    void handle_message(WebKitUserContentManager* manager, const std::string& text, WebKitScriptMessageReply* reply,
                        JSCContext* js);
    // Whether url is the page address that this view's window was made with.
    bool is_own_page(WebKitWebView* view, const std::string& url) const;
    std::string bridge_script(const std::string& label, const std::string& token) const;
    void recover_views();
    void load_pending();

    App& app_;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* seed_ = nullptr;
    std::vector<std::string> page_scripts_;
    bool recovering_ = false;
    std::string seed_label_;  // the window of the first view made
    std::vector<std::pair<std::string, std::string>> pending_loads_;  // label, address
    guint pending_timer_ = 0;
};

}  // namespace platform
