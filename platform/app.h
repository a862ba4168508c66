#pragma once
// The application object: the event loop on the main thread, managed state, the windows by
// label, the page server, the plug-ins and the exit request.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/command.h"
#include "platform/context.h"
#include "platform/exit_request.h"
#include "platform/glib_owner.h"
#include "platform/kept_events.h"
#include "platform/page_loads.h"
#include "platform/path_resolver.h"
#include "platform/path_scope.h"
#include "platform/plugin.h"
#include "platform/window_host.h"
#include "platform/window_options.h"

namespace platform {

class Bridge;
class PageServer;
class ViewFactory;
class WebWindow;

// The answer of the permission check for one page call.
struct CallCheck {
    enum class Route { program_command, plugin, refused } route = Route::refused;
    std::string refusal;  // for refused
    CallScope scope;      // for plugin
};
// key, window label, web view label, whether the page is one of ours
using CallChecker = std::function<CallCheck(const App& app, const std::string& key, const std::string& window_label,
                                            const std::string& webview_label, bool local_page)>;

using SetupHook = std::function<std::optional<std::string>(App&)>;  // an error text, or nothing
using CommandHandler = std::function<bool(Invocation&)>;           // false: not a command of ours

// The parts inside platform/ see it through the narrower PluginHost and WindowHost.
class App final : public WindowHost {
public:
    ~App();

    const AppContext& context() const override { return context_; }
    const PathResolver& paths() const override { return *paths_; }
    PathScope& local_file_scope() override { return local_file_scope_; }
    PathScope& fs_scope() override { return fs_scope_; }
    PageServer& server() override { return *server_; }
    Bridge& bridge() override { return *bridge_; }

    // Windows by label.
    WebWindow* window(const std::string& label) const override;
    std::vector<WebWindow*> windows() const override;
    std::optional<std::string> create_window(const std::string& label, const WindowOptions& options) override;
    void forget_window(const std::string& label) override;

    void post(std::function<void()> task, unsigned delay_ms = 0) override;

    void emit_to_all(const std::string& event, const Json& payload) override;
    void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    KeptEvents& kept_events() override { return kept_events_; }

    // Managed state, one value per type.
    template <typename T>
    T* state() const {
        auto it = state_.find(std::type_index(typeid(T)));
        return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        return state_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
    }

    Plugin* plugin(const std::string& group) const;
    void page_unloaded(const std::string& window_label) override;
    void route_call(Invocation& inv, const std::string& webview_label, bool local_page) override;
    bool page_may_listen(const std::string& window_label) const override;

    // Posts the exit request. Every page is told ("app:exit-requested"): first those of the
    // windows that pages opened (for up to kExitFirstWaitMs), then those of the configured
    // windows; the loop ends once the handlers of the pages that listen are done, or after
    // kExitWaitMs in all; then the plug-ins save, and the process ends with `code`.
    void exit(int code);
    bool exiting() const override { return exiting_; }
    void end_after_crash_loop() override;
    void set_exit_failed() override {
        if (exit_code_ == 0) exit_code_ = 1;
    }
    static constexpr int kExitWaitMs = 1000;
    static constexpr int kExitFirstWaitMs = 500;
    // Runs the event loop on the calling thread until the exit request; returns its code.
    int run();

private:
    friend class AppBuilder;
    App() = default;
    void end_loop();
    // The second step of exit(): the pages are asked for what they still hold.
    void ask_pages_to_finish();
    // What the program holds is made lasting, as at every end: the plug-ins save, and the events
    // still kept for pages go to a file that the next start hands them back from.
    void save_before_end();
    std::filesystem::path kept_events_file() const;
    void take_kept_events_from_before();
    // A fatal error on the main thread: saves, then the program starts itself again.
    std::vector<std::pair<std::string, std::string>> before_fatal_restart();
    // The web process keeps crashing: the program ends with 1 and tells the user why.
    void mark_crash_loop();
    void tell_crash_loop();

    AppContext context_;
    std::unique_ptr<PathResolver> paths_;
    PathScope local_file_scope_;
    PathScope fs_scope_;
    std::unique_ptr<PageServer> server_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<ViewFactory> views_;
    PageLoads page_loads_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::string, std::unique_ptr<WebWindow>> windows_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
    KeptEvents kept_events_;
    SetupHook setup_;
    CommandHandler command_handler_;
    CallChecker checker_;
    std::vector<std::string> configured_labels_;
    bool exiting_ = false;
    bool loop_ending_ = false;
    bool crash_loop_ = false;
    ExitRequest exit_request_;
    SourceOwner exit_timer_;
    SourceOwner exit_ask_;
    int exit_code_ = 0;
};

}  // namespace platform
