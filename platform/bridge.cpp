#include "platform/bridge.h"

#include <cstring>

#include "platform/acl.h"
#include "platform/bridge_message.h"
#include "platform/bridge_script.h"
#include "platform/glib_owner.h"
#include "platform/page_server.h"
#include "platform/secure_random.h"
#include "platform/text_files.h"
#include "platform/web_window.h"
#include "platform/window_host.h"

namespace platform {

namespace {

constexpr const char kHandlerName[] = "pinora";
constexpr const char kLabelKey[] = "pinora-window-label";

// Larger messages are refused unread. The page's largest are a whole note list set into the
// store or exported to a file, which may be as large as a text file the page can read.
constexpr std::size_t kMessageLimit = kTextFileReadLimit;

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

const char* label_of(WebKitUserContentManager* manager) {
    return static_cast<const char*>(g_object_get_data(G_OBJECT(manager), kLabelKey));
}

}  // namespace

std::string Bridge::new_token() { return secure_random_hex(16); }

const char* Bridge::window_label_of(WebKitWebView* view) {
    return label_of(webkit_web_view_get_user_content_manager(view));
}

std::string Bridge::page_script(const std::string& label) const {
    std::string s = kBridgeScript;
    replace_all(s, "@LABEL@", dump_json(label));
    replace_all(s, "@ORIGIN@", dump_json(app_.server().origin()));
    replace_all(s, "@PREFIX@", dump_json(app_.server().local_prefix()));
    return s;
}

std::string Bridge::channel_script(const std::string& token) const {
    std::string s = kBridgeChannelScript;
    replace_all(s, "@TOKEN@", dump_json(token));
    replace_all(s, "@ORIGIN@", dump_json(app_.server().origin()));
    return s;
}

WebKitUserContentManager* Bridge::new_content(const std::string& label, const std::string& token) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_object_set_data_full(G_OBJECT(ucm), kLabelKey, g_strdup(label.c_str()), g_free);
    // Scripts only in our own top frame. Match patterns carry no port: the scripts check the whole
    // origin themselves, and the native side checks it again for every call.
    std::string origin_pattern = "http://127.0.0.1/*";
    const gchar* allow[] = {origin_pattern.c_str(), nullptr};
    auto add = [&](const std::string& source, const char* world) {
        constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        constexpr auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(source.c_str(), frames, when, world, allow, nullptr)
                  : webkit_user_script_new(source.c_str(), frames, when, allow, nullptr);
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    };
    // The channel and the token live in a script world of their own: the page's scripts and every
    // frame's run in the page world, where the channel does not exist, so a frame of another
    // origin cannot even send a message. The page reaches the channel through its document.
    add(channel_script(token), kWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, kWorld);
    add(page_script(label), nullptr);
    for (const std::string& source : page_scripts_) add(source, nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::pinora", G_CALLBACK(&Bridge::on_message_with_reply),
                     this);
    return ucm;
}

gboolean Bridge::on_message_with_reply(WebKitUserContentManager* manager, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self) {
    // Read where it lies: a message may be megabytes.
    GCharOwner owned(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    std::string_view text = owned ? std::string_view(owned.get()) : std::string_view();
    static_cast<Bridge*>(self)->handle_message(manager, text, reply, jsc_value_get_context(value));
    return TRUE;
}

void Bridge::handle_message(WebKitUserContentManager* manager, std::string_view text,
                            WebKitScriptMessageReply* reply, JSCContext* js) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    Responder responder([reply, js](const CommandAnswer& answer) {
        std::string json = answer_text(answer);
        GObjectOwner<JSCValue> v(jsc_value_new_string(js, json.c_str()));
        webkit_script_message_reply_return_value(reply, v.get());
        g_object_unref(js);
        webkit_script_message_reply_unref(reply);
    });

    // Only the bridge's world in the top frame of a live view that shows our page knows that
    // view's token; a message without it is refused before it is parsed.
    const char* label_data = label_of(manager);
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

    auto read = read_bridge_message(text);
    if (auto* refusal = std::get_if<std::string>(&read)) {
        responder.answer(CommandAnswer::failure(*refusal));
        return;
    }
    BridgeMessage& message = std::get<BridgeMessage>(read);
    Invocation inv;
    inv.name = message.cmd;
    inv.window = window;
    inv.responder = responder;
    inv.body = std::move(message.body);
    // Nothing a page sends may throw through the C frames of the web view.
    try {
        app_.route_call(inv, label_data, true);
    } catch (const std::exception& e) {
        responder.answer(CommandAnswer::failure(std::string("internal error: ") + e.what()));
    }
}

}  // namespace platform
