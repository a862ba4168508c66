#include "shell/launch_request.h"

#include "platform/web_window.h"
#include "shell/tray.h"

namespace shell {

namespace {

constexpr const char* kControllerLabel = "controller";
constexpr unsigned kRetryMs = 200;

void tell_controller(platform::App& app, const std::string& item);

void retry_later(platform::App& app, const std::string& item) {
    app.post([&app, item] { tell_controller(app, item); }, kRetryMs);
}

// Unlike a tray choice, a launch's request is not lost while the controller is still starting:
// it is offered again until the controller's tray handler has heard it.
void tell_controller(platform::App& app, const std::string& item) {
    if (app.exiting()) return;
    platform::WebWindow* controller = app.window(kControllerLabel);
    if (!controller) return retry_later(app, item);
    controller->deliver_event("tray-menu", item, [&app, item](bool heard) {
        if (!heard) retry_later(app, item);
    });
}

}  // namespace

LaunchRequest parse_launch_request(int argc, char** argv) {
    if (argc <= 1) return {};
    std::string item = argv[1];
    if (argc > 2 || !is_tray_item(item))
        return {"", "usage: pinora [" + tray_item_ids("|") + "]"};
    return {item, std::nullopt};
}

bool carry_out_launch_request(platform::App& app, const std::string& request) {
    std::string item = request.empty() ? "show_manager" : request;
    if (!is_tray_item(item)) return false;
    if (item == "quit") {
        app.exit(0);
        return true;
    }
    tell_controller(app, item);
    return true;
}

}  // namespace shell
