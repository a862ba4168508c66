#include "platform/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>

#include "platform/acl.h"
#include "platform/bridge.h"
#include "platform/event_script.h"
#include "platform/page_server.h"
#include "platform/view_factory.h"
#include "platform/web_window.h"

namespace platform {

App::~App() {
    page_loads_.cancel();
    windows_.clear();
    views_.reset();
    bridge_.reset();
    server_.reset();
}

WebWindow* App::window(const std::string& label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<WebWindow*> App::windows() const {
    std::vector<WebWindow*> out;
    for (const auto& [label, w] : windows_) out.push_back(w.get());
    return out;
}

std::optional<std::string> App::create_window(const std::string& label, const WindowOptions& options) {
    if (label.empty()) return "window label must not be empty";
    if (windows_.count(label)) return "a window with label `" + label + "` already exists";
    // A window shows a page of ours, never another site.
    std::string url = server_->page_url(options.url);
    if (!server_->is_page_url(url)) return "a window shows a page path, not `" + options.url + "`";
    std::string token = Bridge::new_token();
    WebKitWebView* view = views_->create_view(label, token, options);
    auto window = std::make_unique<WebWindow>(*this, label, options, view, token);
    WebWindow* w = window.get();
    windows_.emplace(label, std::move(window));
    // A window shown at once is the one the user waits for.
    page_loads_.load(w->view(), url, options.visible);
    if (options.visible) w->show();
    return std::nullopt;
}

void App::forget_window(const std::string& label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Deleted once the current call has returned: the caller may be the window itself.
    kept_events_.forget(label);
    std::shared_ptr<WebWindow> doomed(it->second.release());
    windows_.erase(it);
    post([doomed] {});
}

void App::post(std::function<void()> task, unsigned delay_ms) {
    using Task = std::function<void()>;
    auto run = [](gpointer p) -> gboolean {
        (*static_cast<Task*>(p))();
        return G_SOURCE_REMOVE;
    };
    auto drop = [](gpointer p) { delete static_cast<Task*>(p); };
    auto* owned = new Task(std::move(task));
    if (delay_ms == 0)
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run, owned, drop);
    else
        g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run, owned, drop);
}

void App::emit_to_all(const std::string& event, const Json& payload) {
    // One script for every window: a large payload is written once.
    const std::string script = event_script(event, payload);
    for (WebWindow* w : windows()) w->deliver_script(script);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    if (WebWindow* w = window(label)) w->deliver_event(event, payload);
}

Plugin* App::plugin(const std::string& group) const {
    for (const auto& p : plugins_)
        if (p->group() == group) return p.get();
    return nullptr;
}

void App::page_unloaded(const std::string& window_label) {
    for (const auto& p : plugins_) p->on_page_unloaded(*this, window_label);
}

void App::route_call(Invocation& inv, const std::string& webview_label, bool local_page) {
    inv.app = this;
    const std::string window_label = inv.window ? inv.window->label() : "";
    // Without a permission check nothing is admitted.
    CallCheck check;
    check.refusal = not_allowed_text(inv.name);
    if (checker_) check = checker_(*this, inv.name, window_label, webview_label, local_page);
    switch (check.route) {
        case CallCheck::Route::refused:
            inv.responder.answer(CommandAnswer::failure(check.refusal));
            return;
        case CallCheck::Route::program_command:
            if (!command_handler_ || !command_handler_(inv))
                inv.responder.answer(CommandAnswer::failure(command_not_found_text(inv.name)));
            return;
        case CallCheck::Route::plugin: {
            auto key = split_operation_key(inv.name);
            Plugin* p = key ? plugin(std::string(key->group)) : nullptr;
            std::string op = key ? std::string(key->operation) : inv.name;
            if (!p || !p->handle(*this, op, inv, check.scope))
                inv.responder.answer(CommandAnswer::failure(command_not_found_text(op)));
            return;
        }
    }
}

bool App::page_may_listen(const std::string& window_label) const {
    return checker_ && checker_(*this, "event|listen", window_label, window_label, true).route == CallCheck::Route::plugin;
}

void App::exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    // A move or resize still settling is told to its page now: it would go with the loop.
    for (WebWindow* w : windows()) w->flush_geometry();
    // The whole wait is bounded, whatever the pages do.
    exit_timer_.reset(g_timeout_add(
        kExitWaitMs,
        [](gpointer p) -> gboolean {
            auto* app = static_cast<App*>(p);
            app->exit_timer_.ended();
            app->end_loop();
            return G_SOURCE_REMOVE;
        },
        this));
    // The pages first: what they have not handed over yet (typing in its burst, a timed save)
    // still gets in. The windows that pages opened go before the configured ones, whose pages
    // own what the others hand them and so finish last.
    std::vector<WebWindow*> opened;
    for (WebWindow* w : windows())
        if (std::find(configured_labels_.begin(), configured_labels_.end(), w->label()) == configured_labels_.end())
            opened.push_back(w);
    exit_request_.ask(opened, kExitFirstWaitMs, [this] {
        std::vector<WebWindow*> configured;
        for (const std::string& label : configured_labels_)
            if (WebWindow* w = window(label)) configured.push_back(w);
        exit_request_.ask(configured, kExitWaitMs, [this] { end_loop(); });
    });
}

void App::end_loop() {
    if (loop_ending_) return;
    loop_ending_ = true;
    exit_timer_.reset();
    exit_request_.cancel();
    gtk_main_quit();
}

int App::run() {
    // The loop is ready: the configured windows first, then the setup hook.
    post([this] {
        for (const WindowConfig& c : context_.config.windows) {
            if (!c.create) continue;
            configured_labels_.push_back(c.label);
            if (auto error = create_window(c.label, WindowOptions::from_config(c))) {
                std::fprintf(stderr, "failed to create window %s: %s\n", c.label.c_str(), error->c_str());
                exiting_ = true, exit_code_ = 101;
                gtk_main_quit();
                return;
            }
        }
        if (setup_) {
            if (auto error = setup_(*this)) {
                std::fprintf(stderr, "Failed to setup app: %s\n", error->c_str());
                exiting_ = true, exit_code_ = 101;
                gtk_main_quit();
            }
        }
    });
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            sig,
            [](gpointer p) -> gboolean {
                static_cast<App*>(p)->exit(0);
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    gtk_main();
    exiting_ = true;
    for (const auto& p : plugins_) p->on_exit(*this);
    return exit_code_;
}

}  // namespace platform
