#include "platform/core_operations.h"

#include <functional>
#include <map>

#include "platform/app.h"
#include "platform/web_window.h"

namespace platform {

namespace {

using Handler = std::function<CommandAnswer(App&, const Json& args, Invocation&)>;

// A group whose operations answer at once.
class TableGroup : public Plugin {
public:
    TableGroup(std::string group, std::map<std::string, Handler> ops) : group_(std::move(group)), ops_(std::move(ops)) {}
    std::string group() const override { return group_; }
    bool handle(App& app, const std::string& op, Invocation& inv, const CallScope&) override {
        auto it = ops_.find(op);
        if (it == ops_.end()) return false;
        const Json* args = std::get_if<Json>(&inv.body);
        static const Json empty = Json::object();
        inv.responder.answer(it->second(app, args && args->is_object() ? *args : empty, inv));
        return true;
    }

private:
    std::string group_;
    std::map<std::string, Handler> ops_;
};

std::string text_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double number_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Runs `f` on the window named by the call's "label", or on the caller's own window.
Handler on_window(std::function<void(WebWindow&, const Json&)> f) {
    return [f](App& app, const Json& args, Invocation& inv) {
        std::string label = text_arg(args, "label");
        WebWindow* w = label.empty() ? inv.window : app.window(label);
        if (!w) return CommandAnswer::failure("window not found");
        f(*w, args);
        return CommandAnswer::success();
    };
}

std::unique_ptr<Plugin> event_group() {
    return std::make_unique<TableGroup>(
        "event", std::map<std::string, Handler>{
                     {"emit",
                      [](App& app, const Json& args, Invocation&) {
                          app.emit_to_all(text_arg(args, "event"), args.value("payload", Json()));
                          return CommandAnswer::success();
                      }},
                     {"emit_to",
                      [](App& app, const Json& args, Invocation&) {
                          app.emit_to(text_arg(args, "target"), text_arg(args, "event"), args.value("payload", Json()));
                          return CommandAnswer::success();
                      }},
                     // Handlers live in the page; these only confirm that the page may listen.
                     {"listen", [](App&, const Json&, Invocation&) { return CommandAnswer::success(); }},
                     {"unlisten", [](App&, const Json&, Invocation&) { return CommandAnswer::success(); }},
                 });
}

std::unique_ptr<Plugin> window_group() {
    std::map<std::string, Handler> ops{
        {"get_all_windows",
         [](App& app, const Json&, Invocation&) {
             Json labels = Json::array();
             for (WebWindow* w : app.windows()) labels.push_back(w->label());
             return CommandAnswer::success(labels);
         }},
        {"show", on_window([](WebWindow& w, const Json&) { w.show(); })},
        {"hide", on_window([](WebWindow& w, const Json&) { w.hide(); })},
        {"close", on_window([](WebWindow& w, const Json&) { w.request_close(); })},
        {"destroy", on_window([](WebWindow& w, const Json&) { w.destroy(); })},
        {"unminimize", on_window([](WebWindow& w, const Json&) { w.unminimize(); })},
        {"set_focus", on_window([](WebWindow& w, const Json&) { w.focus(); })},
        {"start_dragging", on_window([](WebWindow& w, const Json&) { w.start_drag(); })},
        {"set_always_on_top",
         on_window([](WebWindow& w, const Json& a) { w.set_always_on_top(a.value("value", false)); })},
        {"set_position",
         on_window([](WebWindow& w, const Json& a) { w.set_position(number_arg(a, "x"), number_arg(a, "y")); })},
        {"set_size",
         on_window([](WebWindow& w, const Json& a) { w.set_size(number_arg(a, "width"), number_arg(a, "height")); })},
        {"scale_factor",
         [](App& app, const Json& args, Invocation& inv) {
             std::string label = text_arg(args, "label");
             WebWindow* w = label.empty() ? inv.window : app.window(label);
             return w ? CommandAnswer::success(w->scale_factor()) : CommandAnswer::failure("window not found");
         }},
    };
    return std::make_unique<TableGroup>("window", std::move(ops));
}

std::unique_ptr<Plugin> webview_group() {
    return std::make_unique<TableGroup>(
        "webview", std::map<std::string, Handler>{
                       {"create_webview_window",
                        [](App& app, const Json& args, Invocation&) {
                            WindowOptions o = WindowOptions::from_json(args.value("options", Json::object()));
                            if (auto error = app.create_window(text_arg(args, "label"), o))
                                return CommandAnswer::failure(*error);
                            return CommandAnswer::success();
                        }},
                   });
}

std::unique_ptr<Plugin> path_group() {
    return std::make_unique<TableGroup>(
        "path", std::map<std::string, Handler>{
                    {"resolve_directory",
                     [](App& app, const Json& args, Invocation&) {
                         if (text_arg(args, "directory") != "resource")
                             return CommandAnswer::failure("unknown base directory");
                         auto path = app.paths().resolve_resource(text_arg(args, "path"));
                         if (!path) return CommandAnswer::failure("path must be relative to the resource directory");
                         return CommandAnswer::success(to_valid_utf8(path->string()));
                     }},
                });
}

std::unique_ptr<Plugin> app_group() {
    auto text = [](std::function<std::string(const App&)> f) {
        return [f](App& app, const Json&, Invocation&) { return CommandAnswer::success(f(app)); };
    };
    return std::make_unique<TableGroup>(
        "app", std::map<std::string, Handler>{
                   {"name", text([](const App& a) { return a.context().config.product_name; })},
                   {"version", text([](const App& a) { return a.context().config.version; })},
                   {"identifier", text([](const App& a) { return a.context().config.identifier; })},
                   {"webshell_version", text([](const App&) { return std::string("1.0.0"); })},
               });
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> core_operation_groups() {
    std::vector<std::unique_ptr<Plugin>> groups;
    groups.push_back(event_group());
    groups.push_back(window_group());
    groups.push_back(webview_group());
    groups.push_back(path_group());
    groups.push_back(app_group());
    return groups;
}

}  // namespace platform
