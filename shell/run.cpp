#include "shell/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "config/app_config.h"
#include "config/page_assets.h"
#include "platform/app_builder.h"
#include "platform/file_io.h"
#include "platform/plugins/plugins.h"
#include "platform/single_instance.h"
#include "shell/call_checker.h"
#include "shell/dispatch_command.h"
#include "shell/launch_request.h"
#include "shell/test_probe.h"
#include "shell/tray.h"

namespace shell {

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fail(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

struct ContextJob {
    platform::AssetTable assets;
    std::optional<platform::AppContext> context;
};

// The context is built on a thread of its own with a large stack, never on the main thread's.
std::optional<platform::AppContext> generate_context_on_thread(platform::AssetTable assets) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    ContextJob job{assets, std::nullopt};
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            pthread_setname_np(pthread_self(), "gen-context");
            auto* job = static_cast<ContextJob*>(p);
            try {
                job->context = config::generate_context(job->assets);
            } catch (...) {
                job->context.reset();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + platform::os_error_text(rc));
    pthread_join(thread, nullptr);
    return std::move(job.context);
}

}  // namespace

void app_entry(int argc, char** argv) { run(argc, argv); }

void run(int argc, char** argv) {
    LaunchRequest launch = parse_launch_request(argc, argv);
    if (launch.error) {
        std::fprintf(stderr, "%s\n", launch.error->c_str());
        std::_Exit(2);
    }
    platform::AppBuilder builder;
    builder.add_plugin(platform::make_url_opener_plugin());
    // The note list, read while the controller page loads: a store of megabytes is ready when it asks.
    builder.add_plugin(platform::make_key_value_store_plugin({"notes.json"}));
    builder.add_plugin(platform::make_file_system_plugin());
    builder.add_plugin(platform::make_dialog_plugin());
    builder.add_plugin(platform::make_clipboard_plugin());
    builder.add_plugin(platform::make_global_hotkey_plugin());
    builder.setup(&build_tray);
    builder.command_handler(&dispatch_command);
    builder.call_checker(make_call_checker());

    std::optional<platform::AppContext> context = generate_context_on_thread(config::embedded_page_files());
    if (!context) fail("the generated context panicked while it was created");

    // Two copies on one data folder would overwrite each other's notes: the later one hands its
    // request to the running one.
    const std::string identifier = context->config.identifier;
    platform::InstanceClaim claim = platform::claim_instance(
        identifier, platform::PathResolver(identifier, {}).app_data(), launch.request);
    if (claim.handed_over) std::_Exit(0);
    if (!claim.lock) fail(claim.error);
    // Nothing runs that "quit" could end.
    if (launch.request == "quit") std::_Exit(0);

    std::unique_ptr<platform::App> app;
    try {
        app = builder.build(std::move(*context));
    } catch (const std::exception& e) {
        fail(std::string("error while running the application: ") + e.what());
    }
    platform::App& running = *app;
    if (auto error = claim.lock->listen(
            [&running](const std::string& request) { return carry_out_launch_request(running, request); }))
        std::fprintf(stderr, "later launches cannot reach this copy: %s\n", error->c_str());
    if (!launch.request.empty()) carry_out_launch_request(running, launch.request);
    start_test_probe(*app);
    int code = app->run();
    std::fflush(stdout);
    std::fflush(stderr);
    // Windows and web views are not torn down one by one on the way out.
    std::_Exit(code);
}

}  // namespace shell
