#include "platform/bridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/acl.h"
#include "platform/app.h"
#include "platform/bridge_script.h"
#include "platform/page_server.h"
#include "platform/secure_random.h"
#include "platform/text_files.h"
#include "platform/web_memory.h"
#include "platform/web_window.h"

namespace platform {

namespace {

constexpr const char kHandlerName[] = "pinora";
constexpr const char kLabelKey[] = "pinora-window-label";
// After a web process ended, the other pages wait at most this long for the first one to load.
constexpr guint kPendingLoadsMs = 1500;

// Larger messages are refused unread. The page's largest are a whole note list set into the
// store or exported to a file, which may be as large as a text file the page can read.
constexpr std::size_t kMessageLimit = kTextFileReadLimit;

// The bridge script writes the token first, before anything a page supplies, so that a message
// is checked before it is parsed.
std::string_view leading_token(std::string_view text) {
    constexpr std::string_view lead = "{\"token\":\"";
    if (!text.starts_with(lead)) return {};
    text.remove_prefix(lead.size());
    std::size_t end = text.find('"');
    return end == std::string_view::npos || end > 64 ? std::string_view{} : text.substr(0, end);
}

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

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

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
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

}  // namespace

Bridge::Bridge(App& app) : app_(app) {
    std::string data = app.paths().webview_data().string();
    std::string cache = (app.paths().webview_data() / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* memory = memory_pressure_settings();
    webkit_website_data_manager_set_memory_pressure_settings(memory);  // before the network process starts
    context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                               "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(manager);
    const gchar* languages[] = {"ja", nullptr};
    webkit_web_context_set_preferred_languages(context_, languages);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

Bridge::~Bridge() {
    if (pending_timer_) g_source_remove(pending_timer_);
    if (seed_) g_object_unref(seed_);
    if (context_) g_object_unref(context_);
}

std::string Bridge::new_token() { return secure_random_hex(16); }

std::string Bridge::bridge_script(const std::string& label, const std::string& token) const {
    std::string s = kBridgeScript;
    replace_all(s, "@TOKEN@", dump_json(token));
    replace_all(s, "@LABEL@", dump_json(label));
    replace_all(s, "@ORIGIN@", dump_json(app_.server().origin()));
    replace_all(s, "@PREFIX@", dump_json(app_.server().local_prefix()));
    return s;
}

WebKitWebView* Bridge::create_view(const std::string& label, const std::string& token, const WindowOptions& options) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_object_set_data_full(G_OBJECT(ucm), kLabelKey, g_strdup(label.c_str()), g_free);
    // Scripts only in our own top frame: a frame of another origin never learns the token.
    // Match patterns carry no port: the bridge script checks the whole origin itself, and the
    // native side checks it again for every call.
    std::string origin_pattern = "http://127.0.0.1/*";
    const gchar* allow[] = {origin_pattern.c_str(), nullptr};
    std::vector<std::string> sources{bridge_script(label, token)};
    sources.insert(sources.end(), page_scripts_.begin(), page_scripts_.end());
    for (const std::string& source : sources) {
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::pinora", G_CALLBACK(&Bridge::on_message_with_reply),
                     this);

    WebKitWebView* view;
    if (seed_) {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", seed_, "settings", shared_settings(),
                                            "user-content-manager", ucm, nullptr));
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                            shared_settings(), "user-content-manager", ucm, nullptr));
        seed_ = WEBKIT_WEB_VIEW(g_object_ref(view));
        if (seed_label_.empty()) seed_label_ = label;
    }
    g_object_unref(ucm);
    if (options.background_color) {
        const Rgba8& c = *options.background_color;
        GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
        webkit_web_view_set_background_color(view, &rgba);
    } else if (options.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Bridge::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(&Bridge::on_create), this);
    // A refused navigation leaves the page as it was, not an error page in its place.
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) -> gboolean {
                         return g_error_matches(error, WEBKIT_POLICY_ERROR,
                                                WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
                     }),
                     nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Bridge::on_web_process_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_STARTED) return;
                         auto* ucm = webkit_web_view_get_user_content_manager(v);
                         if (auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(ucm), kLabelKey)))
                             static_cast<Bridge*>(self)->app_.page_unloaded(label);
                     }),
                     this);
    return view;
}

std::string Bridge::event_script(const std::string& event, const Json& payload) {
    Json message = {{"event", event}, {"payload", payload}};
    // JSON text is a valid script expression (U+2028 and U+2029 included); the payload is data.
    return "!!(window.__PINORA__&&window.__PINORA__.deliver(" + dump_json(message) + "))";
}

gboolean Bridge::on_message_with_reply(WebKitUserContentManager* manager, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self) {
    std::string text;
    if (jsc_value_is_string(value)) {
        gchar* s = jsc_value_to_string(value);
        text = s;
        g_free(s);
    }
    static_cast<Bridge*>(self)->handle_message(manager, text, reply, jsc_value_get_context(value));
    return TRUE;
}

void Bridge::handle_message(WebKitUserContentManager* manager, const std::string& text,
                            WebKitScriptMessageReply* reply, JSCContext* js) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    Responder responder([reply, js](const CommandAnswer& answer) {
        Json envelope = answer.ok ? Json{{"ok", true}, {"value", answer.value}}
                                  : Json{{"ok", false}, {"error", answer.error}};
        std::string json = dump_json(envelope);
        JSCValue* v = jsc_value_new_string(js, json.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        g_object_unref(js);
        webkit_script_message_reply_unref(reply);
    });

    // Only the top frame of a live view that shows our page knows that view's token. A frame of
    // another origin reaches this handler too, but not the token: its messages are refused
    // before they are parsed.
    const char* label_data = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
    WebWindow* window = label_data ? app_.window(label_data) : nullptr;
    bool admitted = text.size() <= kMessageLimit && window && window->view() &&
                    webkit_web_view_get_user_content_manager(window->view()) == manager &&
                    same_secret(leading_token(text), window->token());
    const char* uri = admitted ? webkit_web_view_get_uri(window->view()) : nullptr;
    admitted = admitted && uri && app_.server().is_page_url(uri);
    if (!admitted) {
        responder.answer(CommandAnswer::failure(text.size() > kMessageLimit ? "message is larger than 64 MiB"
                                                                            : "message refused: no valid token"));
        return;
    }

    auto message = parse_page_json(text);
    if (!message || !message->is_object()) message = Json::object();
    auto field = [&](const char* key) -> const Json* {
        auto it = message->find(key);
        return it == message->end() ? nullptr : &*it;
    };
    const Json* cmd_field = field("cmd");
    const std::string cmd = cmd_field && cmd_field->is_string() ? cmd_field->get<std::string>() : "";
    if (cmd.empty()) {
        responder.answer(CommandAnswer::failure(not_allowed_text(cmd)));
        return;
    }

    Invocation inv;
    inv.name = cmd;
    inv.app = &app_;
    inv.window = window;
    inv.responder = responder;
    if (const Json* bytes = field("bytes"); bytes && bytes->is_array()) {
        std::vector<std::uint8_t> body;
        body.reserve(bytes->size());
        for (const Json& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) {
                responder.answer(CommandAnswer::failure("a byte body holds only integers from 0 to 255"));
                return;
            }
            body.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        inv.body = std::move(body);
    } else if (const Json* args = field("args")) {
        inv.body = *args;
    } else {
        inv.body = Json::object();
    }
    // Nothing a page sends may throw through the C frames of the web view.
    try {
        app_.route_call(inv, label_data, true);
    } catch (const std::exception& e) {
        responder.answer(CommandAnswer::failure(std::string("internal error: ") + e.what()));
    }
}

bool Bridge::is_own_page(WebKitWebView* view, const std::string& url) const {
    auto* ucm = webkit_web_view_get_user_content_manager(view);
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(ucm), kLabelKey));
    WebWindow* window = label ? app_.window(label) : nullptr;
    if (!window) return false;
    // Another page address, even of our origin (a 404 among them), would leave the window blank.
    return same_address(url, app_.server().page_url(window->options().url));
}

// A page never gets a window of its own: web addresses go to the default browser.
static void open_in_browser(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://")))
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
}

GtkWidget* Bridge::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    open_in_browser(action);  // window.open
    return nullptr;
}

gboolean Bridge::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self_ptr) {
    auto* self = static_cast<Bridge*>(self_ptr);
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

void Bridge::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self_ptr) {
    auto* self = static_cast<Bridge*>(self_ptr);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->recovering_ || self->app_.exiting()) return;
    self->recovering_ = true;
    // Every view died with the shared process; recreate them once all have said so.
    g_idle_add(
        [](gpointer p) -> gboolean {
            static_cast<Bridge*>(p)->recover_views();
            return G_SOURCE_REMOVE;
        },
        self);
}

void Bridge::recover_views() {
    std::vector<WebWindow*> windows = app_.windows();
    std::fprintf(stderr, "web process ended; recreating %zu views\n", windows.size());
    // The window of the first view ever made comes back first: its page owns what the other
    // pages ask for.
    std::stable_partition(windows.begin(), windows.end(), [this](WebWindow* w) { return w->label() == seed_label_; });
    // Views related to a dead one would each get a process of their own: a fresh seed first.
    if (seed_) g_object_unref(seed_);
    seed_ = nullptr;
    pending_loads_.clear();
    for (WebWindow* w : windows) {
        const char* uri = webkit_web_view_get_uri(w->view());
        std::string url = uri && app_.server().is_page_url(uri) ? uri : app_.server().page_url(w->options().url);
        std::string token = new_token();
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
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<Bridge*>(self)->load_pending();
                     }),
                     this);
    pending_timer_ = g_timeout_add(kPendingLoadsMs, [](gpointer self) -> gboolean {
        auto* bridge = static_cast<Bridge*>(self);
        bridge->pending_timer_ = 0;
        bridge->load_pending();
        return G_SOURCE_REMOVE;
    }, this);
}

void Bridge::load_pending() {
    if (pending_timer_) g_source_remove(pending_timer_);
    pending_timer_ = 0;
    for (const auto& [label, url] : std::exchange(pending_loads_, {}))
        if (WebWindow* w = app_.window(label)) w->load(url);
}

}  // namespace platform
