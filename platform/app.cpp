#include "platform/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "platform/acl.h"
#include "platform/bridge.h"
#include "platform/crash_history.h"
#include "platform/event_script.h"
#include "platform/fatal_restart.h"
#include "platform/file_io.h"
#include "platform/json.h"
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
    // A signal or the tray's quit can come in ahead of input the user gave before it: keys and
    // moves the display server has made but the loop has not read yet. A round trip brings them
    // all in, and the pages are asked once the loop has handed them to the views (the events go
    // at default priority, this just after them), so the key presses counted below hold them.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    exit_ask_.reset(g_idle_add_full(
        G_PRIORITY_DEFAULT + 1,
        [](gpointer p) -> gboolean {
            auto* app = static_cast<App*>(p);
            app->exit_ask_.ended();
            app->ask_pages_to_finish();
            return G_SOURCE_REMOVE;
        },
        this, nullptr));
}

void App::ask_pages_to_finish() {
    // A move or resize still settling is told to its page now: it would go with the loop.
    for (WebWindow* w : windows()) w->flush_geometry();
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

void App::end_after_crash_loop() {
    if (exiting_) return;
    std::fprintf(stderr, "the web process keeps ending: the program saves and ends\n");
    // No page is left to ask: the views are not made again.
    mark_crash_loop();
    end_loop();
}

void App::mark_crash_loop() {
    crash_loop_ = true;
    exiting_ = true;
    exit_code_ = 1;
}

void App::tell_crash_loop() {
    for (WebWindow* w : windows()) gtk_widget_hide(GTK_WIDGET(w->gtk_window()));
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
        "表示用のプロセスが短い間に何度も終了したため、プログラムを終了します。"
        "入力した内容は保存してあり、次に起動したときに戻ります。");
    gtk_window_set_title(GTK_WINDOW(dialog), context_.config.product_name.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

std::filesystem::path App::kept_events_file() const { return paths_->app_state() / "kept-events.json"; }

void App::take_kept_events_from_before() {
    const std::filesystem::path file = kept_events_file();
    gchar* text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(file.c_str(), &text, &length, nullptr)) return;
    GCharOwner owned(text);
    // Handed on once: a second start must not apply them again.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    if (std::optional<Json> kept = parse_page_json(std::string_view(text, length))) kept_events_.restore(*kept);
}

void App::save_before_end() {
    for (const auto& p : plugins_) p->on_exit(*this);
    const std::filesystem::path file = kept_events_file();
    if (kept_events_.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::optional<std::string> text = try_dump_json(kept_events_.snapshot());
    int failed = text ? write_file_atomically(file, *text, 0600) : ENOMEM;
    if (failed) {
        std::fprintf(stderr, "events kept for pages not saved in %s: %s\n", file.c_str(), os_error_text(failed).c_str());
        set_exit_failed();
    }
}

std::vector<std::pair<std::string, std::string>> App::before_fatal_restart() {
    exiting_ = true;
    // The crash that took the process launcher down was never told as one.
    CrashHistory& crashes = views_->crashes();
    crashes.crashed(g_get_monotonic_time() / 1000);
    save_before_end();
    return {{CrashHistory::kEnvironment, crashes.text()}};
}

void App::end_loop() {
    if (loop_ending_) return;
    loop_ending_ = true;
    exit_timer_.reset();
    exit_request_.cancel();
    gtk_main_quit();
}

int App::run() {
    take_kept_events_from_before();
    restart_on_fatal_error([this] { return before_fatal_restart(); });
    if (views_->crashes().loop()) {
        // It restarted itself after the crash that made the loop: it only tells.
        mark_crash_loop();
        save_before_end();
        tell_crash_loop();
        return exit_code_;
    }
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
    save_before_end();
    if (crash_loop_) tell_crash_loop();
    return exit_code_;
}

}  // namespace platform
