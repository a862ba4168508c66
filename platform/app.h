#pragma once
// The application object: the event loop on the main thread, managed state, the windows by
// label, the page server, the plug-ins and the exit request.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/command.h"
#include "platform/context.h"
#include "platform/glib_owner.h"
#include "platform/path_resolver.h"
#include "platform/path_scope.h"
#include "platform/plugin.h"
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

class App {
public:
    ~App();

    const AppContext& context() const { return context_; }
    const PathResolver& paths() const { return *paths_; }
    PathScope& local_file_scope() { return local_file_scope_; }
    PathScope& fs_scope() { return fs_scope_; }
    PageServer& server() { return *server_; }
    Bridge& bridge() { return *bridge_; }

    // Windows by label.
    WebWindow* window(const std::string& label) const;
    std::vector<WebWindow*> windows() const;
    // Creates a window with its web view; an error text when the label is in use or creation fails.
    std::optional<std::string> create_window(const std::string& label, const WindowOptions& options);
    // Takes a window out of the registry at once and deletes it soon after; called by a window
    // as it is destroyed.
    void forget_window(const std::string& label);

    // Runs `task` on the main loop once the current call has returned, after `delay_ms` if given.
    void post(std::function<void()> task, unsigned delay_ms = 0);

    void emit_to_all(const std::string& event, const Json& payload);
    void emit_to(const std::string& label, const std::string& event, const Json& payload);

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
    // Tells the plug-ins that the page of a window is going away (used by the bridge).
    void page_unloaded(const std::string& window_label);
    // Routes one checked page call (used by the bridge).
    void route_call(Invocation& inv, const std::string& webview_label, bool local_page);

    // Posts the exit request. Every page is told ("app:exit-requested"), and the loop ends once
    // the handlers of the pages that listen are done, or after kExitWaitMs; then the plug-ins
    // save, and the process ends with `code`.
    void exit(int code);
    bool exiting() const { return exiting_; }
    // Called by a plug-in at exit when something could not be kept: the process ends with 1.
    void set_exit_failed() {
        if (exit_code_ == 0) exit_code_ = 1;
    }
    static constexpr int kExitWaitMs = 1000;
    // Runs the event loop on the calling thread until the exit request; returns its code.
    int run();

private:
    friend class AppBuilder;
    App() = default;
    void end_loop();

    AppContext context_;
    std::unique_ptr<PathResolver> paths_;
    PathScope local_file_scope_;
    PathScope fs_scope_;
    std::unique_ptr<PageServer> server_;
    std::unique_ptr<Bridge> bridge_;
    std::unique_ptr<ViewFactory> views_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    std::map<std::string, std::unique_ptr<WebWindow>> windows_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
    SetupHook setup_;
    CommandHandler command_handler_;
    CallChecker checker_;
    bool exiting_ = false;
    bool loop_ending_ = false;
    std::size_t exit_answers_waited_ = 0;
    SourceOwner exit_timer_;
    int exit_code_ = 0;
};

}  // namespace platform
