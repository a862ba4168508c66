#include "platform/view_factory.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/bridge.h"
#include "platform/default_app.h"
#include "platform/page_server.h"
#include "platform/web_memory.h"
#include "platform/web_window.h"
#include "platform/window_host.h"

namespace platform {

namespace {

// After a web process ended, the other pages wait at most this long for the first one to load.
constexpr guint kPendingLoadsMs = 1500;

// Equal but for the fragment and for escapes written one way or the other.
bool same_address(const std::string& a, const std::string& b) {
    auto key = [](const std::string& u) -> std::string {
        GUri* uri = g_uri_parse(u.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr);
        if (!uri) return u.substr(0, u.find('#'));
        const char* query = g_uri_get_query(uri);
        std::string k = std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ?: "") + ":" +
                        std::to_string(g_uri_get_port(uri)) + g_uri_get_path(uri) + (query ? "?" + std::string(query) : "");
        g_uri_unref(uri);
        return k;
    };
    return key(a) == key(b);
}

WebKitSettings* shared_settings() {
    static WebKitSettings* settings = [] {
        WebKitSettings* s = webkit_settings_new();
        // About 1 MiB per extra window instead of tens when compositing is off.
        webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_media_playback_requires_user_gesture(s, FALSE);
        webkit_settings_set_enable_developer_extras(s, g_getenv("PINORA_DEVTOOLS") != nullptr);
        webkit_settings_set_javascript_can_access_clipboard(s, TRUE);
        // The controller page is hidden for life; its timers must run at full rate.
        WebKitFeatureList* features = webkit_settings_get_all_features();
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* f = webkit_feature_list_get(features, i);
            if (g_strcmp0(webkit_feature_get_identifier(f), "HiddenPageDOMTimerThrottling") == 0)
                webkit_settings_set_feature_enabled(s, f, FALSE);
        }
        webkit_feature_list_unref(features);
        return s;
    }();
    return settings;
}

// A page never gets a window of its own: web addresses go to the default browser.
void open_in_browser(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !(g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"))) return;
    if (auto error = open_with_default_app(uri)) std::fprintf(stderr, "cannot open %s: %s\n", uri, error->c_str());
}

}  // namespace

ViewFactory::ViewFactory(WindowHost& app) : app_(app) {
    // The crashes before this program restarted itself; later web processes need not know them.
    if (const char* before = g_getenv(CrashHistory::kEnvironment)) {
        crashes_ = CrashHistory::from_text(before);
        g_unsetenv(CrashHistory::kEnvironment);
    }
    std::string data = app.paths().webview_data().string();
    std::string cache = (app.paths().webview_data() / "cache").string();
    GObjectOwner<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    WebKitMemoryPressureSettings* memory = memory_pressure_settings();
    webkit_website_data_manager_set_memory_pressure_settings(memory);  // before the network process starts
    context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                                                   "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    const gchar* languages[] = {"ja", nullptr};
    webkit_web_context_set_preferred_languages(context_.get(), languages);
    // Keeps resources that no page holds at the moment, so that pages opened one after another
    // share the page files that may be kept.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

WebKitWebView* ViewFactory::create_view(const std::string& label, const std::string& token,
                                        const WindowOptions& options) {
    GObjectOwner<WebKitUserContentManager> ucm(app_.bridge().new_content(label, token));
    WebKitWebView* view;
    if (seed_) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", seed_.get(), "settings",
                                            shared_settings(), "user-content-manager", ucm.get(), nullptr));
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings",
                                            shared_settings(), "user-content-manager", ucm.get(), nullptr));
        seed_.reset(WEBKIT_WEB_VIEW(g_object_ref(view)));
        if (seed_label_.empty()) seed_label_ = label;
    }
    if (options.background_color) {
        const Rgba8& c = *options.background_color;
        GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
        webkit_web_view_set_background_color(view, &rgba);
    } else if (options.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(&ViewFactory::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&ViewFactory::on_create), this);
    // A refused navigation leaves the page as it was, not an error page in its place.
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) -> gboolean {
                         return g_error_matches(error, WEBKIT_POLICY_ERROR,
                                                WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
                     }),
                     nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&ViewFactory::on_web_process_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_STARTED) return;
                         if (const char* label = Bridge::window_label_of(v))
                             static_cast<ViewFactory*>(self)->app_.page_unloaded(label);
                     }),
                     this);
    return view;
}

bool ViewFactory::is_own_page(WebKitWebView* view, const std::string& url) const {
    const char* label = Bridge::window_label_of(view);
    WebWindow* window = label ? app_.window(label) : nullptr;
    if (!window) return false;
    // Another page address, even of our origin (a 404 among them), would leave the window blank.
    return same_address(url, app_.server().page_url(window->options().url));
}

GtkWidget* ViewFactory::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_in_browser(action);  // window.open
    return nullptr;
}

gboolean ViewFactory::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self_ptr) {
    auto* self = static_cast<ViewFactory*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A link with a target of its own.
        open_in_browser(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // A navigation decision does not tell the top frame from an embedded one; a response
        // does. The top frame never leaves the page origin: the foreign document is never shown.
        auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
        const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
        if (!uri || !self->is_own_page(view, uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void ViewFactory::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                            gpointer self_ptr) {
    auto* self = static_cast<ViewFactory*>(self_ptr);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->recovering_ || self->app_.exiting()) return;
    self->recovering_ = true;
    self->crashes_.crashed(g_get_monotonic_time() / 1000);
    if (self->crashes_.loop()) {
        self->app_.end_after_crash_loop();
        return;
    }
    // Every view died with the shared process; recreate them once all have said so, later after
    // each crash in a row: a page that takes its process down each time is not loaded in a spin.
    unsigned wait_ms = self->crashes_.back_off_ms();
    if (wait_ms)
        std::fprintf(stderr, "web process ended, %zu times in a row; views made again in %u ms\n",
                     self->crashes_.in_a_row(), wait_ms);
    self->recover_timer_.reset(g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, wait_ms, [](gpointer p) -> gboolean {
        auto* factory = static_cast<ViewFactory*>(p);
        factory->recover_timer_.ended();
        factory->recover_views();
        return G_SOURCE_REMOVE;
    }, self, nullptr));
}

void ViewFactory::recover_views() {
    std::vector<WebWindow*> windows = app_.windows();
    std::fprintf(stderr, "web process ended; recreating %zu views\n", windows.size());
    // The window of the first view ever made comes back first: its page owns what the other
    // pages ask for.
    std::stable_partition(windows.begin(), windows.end(), [this](WebWindow* w) { return w->label() == seed_label_; });
    // Views related to a dead one would each get a process of their own: a fresh seed first.
    seed_.reset();
    pending_loads_.clear();
    for (WebWindow* w : windows) {
        const char* uri = webkit_web_view_get_uri(w->view());
        std::string url = uri && app_.server().is_page_url(uri) ? uri : app_.server().page_url(w->options().url);
        std::string token = Bridge::new_token();
        // The dead view's late signals must not start a second recovery.
        g_signal_handlers_disconnect_by_data(w->view(), this);
        w->replace_view(create_view(w->label(), token, w->options()), token);
        if (w == windows.front()) w->load(url);
        else pending_loads_.emplace_back(w->label(), url);
    }
    recovering_ = false;
    if (pending_loads_.empty()) return;
    // The others load once the first page has loaded (or after a while): in the one web process
    // they would otherwise slow its start, and ask it before it listens.
    g_signal_connect(windows.front()->view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<ViewFactory*>(self)->load_pending();
                     }),
                     this);
    pending_timer_.reset(g_timeout_add(kPendingLoadsMs, [](gpointer self) -> gboolean {
        auto* factory = static_cast<ViewFactory*>(self);
        factory->pending_timer_.ended();
        factory->load_pending();
        return G_SOURCE_REMOVE;
    }, this));
}

void ViewFactory::load_pending() {
    pending_timer_.reset();
    for (const auto& [label, url] : std::exchange(pending_loads_, {}))
        if (WebWindow* w = app_.window(label)) w->load(url);
}

}  // namespace platform
