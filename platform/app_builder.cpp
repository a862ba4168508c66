/*
 * Collects plug-ins, the setup hook, the command handler and the call checker, then build() hands
 * them to a fresh App after starting GTK and its parts. The builder's members are moved out, so
 * one builder yields one filled App. Inside build the order matters: GDK backend and class before
 * GTK starts; paths before the asset scope that resolves against them; the server, bridge and view
 * factory while GlFreeStart is still held; then the plug-ins. Every plug-in's page script is
 * registered before any plug-in's setup runs.
 */
#include "platform/app_builder.h"

#include <gtk/gtk.h>

#include <optional>
#include <stdexcept>

#include "platform/bridge.h"
#include "platform/core_operations.h"
#include "platform/descriptor_limit.h"
#include "platform/gl_free_start.h"
#include "platform/glib_owner.h"
#include "platform/page_server.h"
#include "platform/view_factory.h"
#include "platform/web_window.h"

namespace platform {

AppBuilder& AppBuilder::add_plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}
AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}
AppBuilder& AppBuilder::call_checker(CallChecker checker) {
    checker_ = std::move(checker);
    return *this;
}

// Both GDK calls must come before gtk_init_check, which is when the backend is chosen.
std::unique_ptr<App> AppBuilder::build(AppContext context) {
    // Note windows must place themselves and stay above or below others: X11 only, through
    // XWayland on a Wayland session.
    gdk_set_allowed_backends("x11");
    // Every window's class is the product's, whichever executable runs: the desktop entry's
    // StartupWMClass names it.
    gdk_set_program_class(context.config.product_name.c_str());
    // Held from before GTK starts until the view factory exists. It sits in an optional so it can
    // end at a chosen point, before the plug-ins start.
    std::optional<GlFreeStart> gl_free(std::in_place);
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    // Plain new is used because App's constructor is private and only this builder is a friend.
    std::unique_ptr<App> app(new App());
    app->context_ = std::move(context);
    GCharOwner exe(g_file_read_link("/proc/self/exe", nullptr));
    // When the link to the running executable cannot be read, a fixed file name in the current
    // directory stands in, so resource_dir_of still gets a path.
    std::filesystem::path exe_path = exe ? std::filesystem::path(exe.get()) : std::filesystem::current_path() / "pinora";
    app->paths_ = std::make_unique<PathResolver>(app->context_.config.identifier,
                                                 resource_dir_of(exe_path, app->context_.package.crate_name));
    for (const std::string& pattern : app->context_.config.security.asset_scope_allow)
        app->local_file_scope_.allow_pattern(pattern, *app->paths_);
    raise_descriptor_limit();
    app->server_ = std::make_unique<PageServer>(app->context_.assets, app->local_file_scope_);
    app->bridge_ = std::make_unique<Bridge>(*app);
    app->views_ = std::make_unique<ViewFactory>(*app);
    gl_free.reset();  // GTK and WebKit have set up their displays; the web process needs its own
    app->plugins_ = std::move(plugins_);
    // Core groups are appended after the builder's plug-ins, and App::plugin returns the first
    // group match, so a builder plug-in shadows a core group of the same name.
    for (auto& core : core_operation_groups()) app->plugins_.push_back(std::move(core));
    app->setup_ = std::move(setup_);
    app->command_handler_ = std::move(command_handler_);
    app->checker_ = std::move(checker_);
    // All page scripts go to the bridge before the next loop calls any setup, so no setup runs
    // while scripts are still missing.
    for (const auto& p : app->plugins_) {
        std::string script = p->page_script();
        if (!script.empty()) app->bridge_->add_page_script(script);
    }
    for (const auto& p : app->plugins_) p->setup(*app);
    return app;
}

}  // namespace platform
