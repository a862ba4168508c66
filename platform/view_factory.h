#pragma once
// Makes the windows' web views: one web context and one set of settings for all, every view
// related to the first (the controller's) so that all share one web process, each with the
// bridge's content; keeps each view's top frame on its window's own page (web addresses go to
// the default browser); and makes the views again when the shared web process dies, waiting
// longer after each crash in a row, until a crash loop ends the program.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/crash_history.h"
#include "platform/glib_owner.h"
#include "platform/window_options.h"

namespace platform {

class WindowHost;

class ViewFactory {
public:
    explicit ViewFactory(WindowHost& app);
    ViewFactory(const ViewFactory&) = delete;
    ViewFactory& operator=(const ViewFactory&) = delete;

    // A new view for the window `label`. The reference is floating: the window's container
    // takes it.
    WebKitWebView* create_view(const std::string& label, const std::string& token, const WindowOptions& options);

    // The web process's crashes in a row, those before a restart of the program included.
    CrashHistory& crashes() { return crashes_; }

private:
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    // Whether url is the page address that this view's window was made with.
    bool is_own_page(WebKitWebView* view, const std::string& url) const;
    void recover_views();
    void load_pending();

    WindowHost& app_;
    GObjectOwner<WebKitWebContext> context_;
    GObjectOwner<WebKitWebView> seed_;
    bool recovering_ = false;
    std::string seed_label_;  // the window of the first view made
    std::vector<std::pair<std::string, std::string>> pending_loads_;  // label, address
    SourceOwner pending_timer_;
    CrashHistory crashes_;
    SourceOwner recover_timer_;
};

}  // namespace platform
