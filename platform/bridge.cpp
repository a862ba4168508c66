#include "platform/bridge.h"

#include <cstdio>

#include "platform/app.h"
#include "platform/bridge_script.h"
#include "platform/page_server.h"
#include "platform/web_window.h"

namespace platform {

namespace {

constexpr const char kHandlerName[] = "pinora";
constexpr const char kLabelKey[] = "pinora-window-label";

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
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    const gchar* languages[] = {"ja", nullptr};
    webkit_web_context_set_preferred_languages(context_, languages);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
}

Bridge::~Bridge() {
    if (seed_) g_object_unref(seed_);
    if (context_) g_object_unref(context_);
}

std::string Bridge::new_token() {
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", g_random_int());
        token += part;
    }
    return token;
}

std::string Bridge::bridge_script(const std::string& label, const std::string& token) const {
    std::string s = kBridgeScript;
    replace_all(s, "@TOKEN@", dump_json(token));
    replace_all(s, "@LABEL@", dump_json(label));
    replace_all(s, "@ORIGIN@", dump_json(app_.server().origin()));
    replace_all(s, "@PREFIX@", dump_json(app_.server().local_prefix()));
    return s;
}

WebKitWebView* Bridge::create_view(const std::string& label, const std::string& token, const WindowOptions&) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_object_set_data_full(G_OBJECT(ucm), kLabelKey, g_strdup(label.c_str()), g_free);
    // Scripts only in our own top frame: a frame of another origin never learns the token.
    // Match patterns carry no port; the native side checks the whole origin of every call.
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
    }
    g_object_unref(ucm);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Bridge::on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Bridge::on_web_process_terminated), this);
    return view;
}

std::string Bridge::event_script(const std::string& event, const Json& payload) {
    Json message = {{"event", event}, {"payload", payload}};
    // ensure_ascii-like safety is not needed: JSON text is a valid script expression.
    return "window.__PINORA__&&window.__PINORA__.deliver(" + dump_json(message) + ");";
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

    const char* label_data = static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
    std::string label = label_data ? label_data : "";
    WebWindow* window = app_.window(label);
    auto message = parse_page_json(text);
    std::string cmd;
    if (message && message->is_object() && message->contains("cmd") && (*message)["cmd"].is_string())
        cmd = (*message)["cmd"].get<std::string>();

    // Only a live view whose top frame shows our page and knows that view's token may call.
    bool token_ok = window && window->view() && message && message->is_object() && message->contains("token") &&
                    (*message)["token"].is_string() && (*message)["token"].get<std::string>() == window->token() &&
                    webkit_web_view_get_user_content_manager(window->view()) == manager;
    const char* uri = token_ok ? webkit_web_view_get_uri(window->view()) : nullptr;
    bool local_page = token_ok && uri && app_.server().is_page_url(uri);
    if (!token_ok || cmd.empty()) {
        responder.answer(CommandAnswer::failure("Command " + cmd + " not allowed by ACL"));
        return;
    }

    Invocation inv;
    inv.name = cmd;
    inv.app = &app_;
    inv.window = window;
    inv.responder = responder;
    if (message->contains("bytes") && (*message)["bytes"].is_array()) {
        std::vector<std::uint8_t> bytes;
        for (const Json& b : (*message)["bytes"])
            bytes.push_back(b.is_number_unsigned() ? static_cast<std::uint8_t>(b.get<unsigned>()) : 0);
        inv.body = std::move(bytes);
    } else {
        inv.body = message->contains("args") ? (*message)["args"] : Json::object();
    }
    app_.route_call(inv, label, local_page);
}

gboolean Bridge::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self_ptr) {
    auto* self = static_cast<Bridge*>(self_ptr);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A page never gets a window of its own: web links go to the default browser.
        if (uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://")))
            g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const char* current = webkit_web_view_get_uri(view);
        // The top frame stays on our page: a navigation of the top frame is one that starts
        // from our page to a foreign address through a link or form of the page itself.
        WebKitNavigationType nav = webkit_navigation_action_get_navigation_type(action);
        bool from_page = current && self->app_.server().is_page_url(current);
        bool foreign = uri && !self->app_.server().is_page_url(uri);
        bool top_frame_kind = nav == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || nav == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
        const char* frame = webkit_navigation_action_get_frame_name(action);
        if (from_page && foreign && top_frame_kind && (!frame || !*frame) &&
            webkit_navigation_action_is_user_gesture(action)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void Bridge::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self_ptr) {
    auto* self = static_cast<Bridge*>(self_ptr);
    if (self->recovering_ || self->app_.exiting()) return;
    self->recovering_ = true;
    // Every view died with the shared process; recreate them once the signal storm is over.
    g_idle_add(
        [](gpointer p) -> gboolean {
            static_cast<Bridge*>(p)->recover_views();
            return G_SOURCE_REMOVE;
        },
        self);
}

void Bridge::recover_views() {
    std::fprintf(stderr, "web process ended; recreating %zu views\n", app_.windows().size());
    if (seed_) g_object_unref(seed_);
    seed_ = nullptr;
    for (WebWindow* w : app_.windows()) {
        const char* uri = webkit_web_view_get_uri(w->view());
        std::string url = uri ? uri : app_.server().page_url("index.html");
        std::string token = new_token();
        WebKitWebView* view = create_view(w->label(), token, WindowOptions{});
        w->replace_view(view, token);
        w->load(url);
    }
    recovering_ = false;
}

}  // namespace platform
