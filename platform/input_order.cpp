/*
 * Holds key events behind button events that the page has not yet reported. Each press or release
 * given to the view adds one to unseen_ and restarts a give-up timer. Each message from the
 * injected script takes one off, and at zero release() replays the held keys. The replay goes
 * through gtk_widget_event with replaying_ set, so on_key lets those keys pass. A committed load
 * or the timer clears the count and releases the keys. detach frees them without replaying.
 */
#include "platform/input_order.h"

namespace platform {

namespace {

// The name must match the one in kSeenScript and the detailed signal name in attach.
constexpr const char* kHandler = "pinoraInput";
// A world of its own, in every frame: the pages' scripts cannot reach its handler.
constexpr const char* kWorld = "pinora-input";
// The longest that keys wait for a press or release that the page does not report.
constexpr guint kGiveUpMs = 3000;

// The script listens on window in the capture phase and is injected at document start. It
// therefore hears each press before the page's handlers can stop it.
constexpr const char* kSeenScript = R"JS((function () {
  const handler = window.webkit && window.webkit.messageHandlers.pinoraInput;
  if (!handler) return;
  const seen = () => handler.postMessage("");
  window.addEventListener("mousedown", seen, true);
  window.addEventListener("mouseup", seen, true);
})();)JS";

}  // namespace

InputOrder::~InputOrder() {
    // Disconnects first, so no signal or timer can reach a destroyed object.
    if (view_) detach(view_);
}

void InputOrder::attach(WebKitWebView* view) {
    view_ = view;
    content_ = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* script =
        webkit_user_script_new_for_world(kSeenScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    // The content manager holds its own reference after the add, so ours is dropped.
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_in_world(content_, kHandler, kWorld);
    g_signal_connect(content_, "script-message-received::pinoraInput", G_CALLBACK(&InputOrder::on_seen), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&InputOrder::on_button), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(&InputOrder::on_button), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(&InputOrder::on_key), this);
    g_signal_connect(view_, "key-release-event", G_CALLBACK(&InputOrder::on_key), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&InputOrder::on_load_changed), this);
}

void InputOrder::detach(WebKitWebView* view) {
    if (view_ != view) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kHandler, kWorld);
    drop_held();
    view_ = nullptr;
    content_ = nullptr;
}

gboolean InputOrder::on_button(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<InputOrder*>(self_ptr);
    // The view makes one mouse event of a press or a release; a double press adds none, and a
    // release made by the program (after a window-manager drag) is not the user's.
    if ((event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) || event->send_event) return FALSE;
    ++self->unseen_;
    // Replacing the source restarts the wait: the 3000 ms count from the latest button event.
    self->give_up_.reset(g_timeout_add(
        kGiveUpMs,
        [](gpointer p) -> gboolean {
            auto* self = static_cast<InputOrder*>(p);
            // Marked ended first, so the give_up_.reset() inside release() does not remove the
            // source that is running.
            self->give_up_.ended();
            self->unseen_ = 0;
            self->release();
            return G_SOURCE_REMOVE;
        },
        self));
    return FALSE;
}

gboolean InputOrder::on_key(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
    auto* self = static_cast<InputOrder*>(self_ptr);
    // Keys also wait while earlier keys are held, so a later key can never overtake them.
    if (self->replaying_ || (self->unseen_ == 0 && self->held_.empty())) return FALSE;
    // The event belongs to GTK only for this emission, so a copy is kept. Returning TRUE keeps the
    // key from the view for now.
    self->held_.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    return TRUE;
}

void InputOrder::on_seen(WebKitUserContentManager*, JSCValue*, gpointer self_ptr) {
    static_cast<InputOrder*>(self_ptr)->seen();
}

void InputOrder::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    // A new page reports only the presses it gets itself.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<InputOrder*>(self_ptr);
    self->unseen_ = 0;
    self->release();
}

void InputOrder::seen() {
    // An extra message never underflows the count. Example: two presses make unseen_ 2, the first
    // message brings it to 1, and the second brings it to 0 and releases.
    if (unseen_ > 0) --unseen_;
    if (unseen_ == 0) release();
}

void InputOrder::release() {
    give_up_.reset();
    unseen_ = 0;
    // There is no view after detach. replaying_ stops a nested release from replaying the same
    // queue again.
    if (!view_ || replaying_) return;
    replaying_ = true;
    while (!held_.empty()) {
        GdkEvent* event = held_.front();
        held_.pop_front();
        gtk_widget_event(GTK_WIDGET(view_), event);
        gdk_event_free(event);
    }
    replaying_ = false;
}

// Used on detach: held keys are freed without being replayed.
void InputOrder::drop_held() {
    give_up_.reset();
    unseen_ = 0;
    for (GdkEvent* event : held_) gdk_event_free(event);
    held_.clear();
}

}  // namespace platform
