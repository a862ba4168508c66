#include "platform/core_operations.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <variant>

#include "platform/command_args.h"
#include "platform/event_script.h"
#include "platform/kept_events.h"
#include "platform/plugin_host.h"
#include "platform/web_window.h"

namespace platform {

namespace {

using Handler = std::function<CommandAnswer(PluginHost&, const Json& args, Invocation&)>;

// One that answers through inv.responder, now or later.
using LaterHandler = std::function<void(PluginHost&, const Json& args, Invocation&)>;

// A group whose operations answer at once, but for those in `later`.
class TableGroup : public Plugin {
public:
    TableGroup(std::string group, std::map<std::string, Handler> ops, std::map<std::string, LaterHandler> later = {})
        : group_(std::move(group)), ops_(std::move(ops)), later_(std::move(later)) {}
    std::string group() const override { return group_; }
    bool handle(PluginHost& app, const std::string& op, Invocation& inv, const CallScope&) override {
        if (auto it = later_.find(op); it != later_.end()) {
            it->second(app, argument_object(inv), inv);
            return true;
        }
        auto it = ops_.find(op);
        if (it == ops_.end()) return false;
        inv.responder.answer(it->second(app, argument_object(inv), inv));
        return true;
    }

private:
    std::string group_;
    std::map<std::string, Handler> ops_;
    std::map<std::string, LaterHandler> later_;
};

std::optional<double> number_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
    return it->get<double>();
}

// The edge or corner a resize drag takes, by its compass name.
std::optional<GdkWindowEdge> window_edge(const std::string& direction) {
    static const std::map<std::string, GdkWindowEdge> edges{
        {"North", GDK_WINDOW_EDGE_NORTH},         {"South", GDK_WINDOW_EDGE_SOUTH},
        {"East", GDK_WINDOW_EDGE_EAST},           {"West", GDK_WINDOW_EDGE_WEST},
        {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
        {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST}, {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
    };
    auto it = edges.find(direction);
    if (it == edges.end()) return std::nullopt;
    return it->second;
}

CommandAnswer missing(const char* what) { return CommandAnswer::failure(std::string("expected ") + what); }

// The window named by the call's "label", or the caller's own window.
WebWindow* target_window(PluginHost& app, const Json& args, Invocation& inv) {
    std::string label = text_field(args, "label");
    return label.empty() ? inv.window : app.window(label);
}

// Runs `f` on the target window; `f` answers an error text or nothing.
Handler on_window(std::function<std::optional<std::string>(WebWindow&, const Json&)> f) {
    return [f](PluginHost& app, const Json& args, Invocation& inv) {
        WebWindow* w = target_window(app, args, inv);
        if (!w) return CommandAnswer::failure("window not found");
        if (auto error = f(*w, args)) return CommandAnswer::failure(*error);
        return CommandAnswer::success();
    };
}

Handler on_window(void (WebWindow::*method)()) {
    return on_window([method](WebWindow& w, const Json&) -> std::optional<std::string> {
        (w.*method)();
        return std::nullopt;
    });
}

// The event's payload in the call (null when none), read where it lies: it may be large.
const Json& payload_of(const Json& args) {
    static const Json none;
    auto it = args.find("payload");
    return it == args.end() ? none : *it;
}

// The labels an event is sent to: "targets" (a list of labels) or "target" (one label).
std::vector<std::string> target_labels(const Json& args) {
    std::vector<std::string> labels;
    if (auto it = args.find("targets"); it != args.end() && it->is_array()) {
        for (const Json& label : *it) {
            if (!label.is_string()) continue;
            const std::string& text = label.get_ref<const std::string&>();
            if (std::find(labels.begin(), labels.end(), text) == labels.end()) labels.push_back(text);
        }
    } else {
        labels.push_back(text_field(args, "target"));
    }
    return labels;
}

// The texts in `args[key]`, a list (none when absent).
std::vector<std::string> text_list(const Json& args, const char* key) {
    std::vector<std::string> texts;
    auto it = args.find(key);
    if (it == args.end() || !it->is_array()) return texts;
    for (const Json& text : *it)
        if (text.is_string()) texts.push_back(text.get<std::string>());
    return texts;
}

// Delivers one event of the calling window to `windows`, stamped with the caller's label. Those
// named in "keep" get it kept (KeptEvents) until their page says it has handled it; the payload
// is written once for all.
void deliver(PluginHost& app, const std::vector<WebWindow*>& windows, const std::string& event, const Json& args,
             const Invocation& inv) {
    const std::vector<std::string> keep = text_list(args, "keep");
    const std::string sender = inv.window ? inv.window->label() : std::string();
    std::optional<std::string> payload_json, script;
    for (WebWindow* w : windows) {
        if (!payload_json) payload_json = dump_json(payload_of(args));
        if (std::find(keep.begin(), keep.end(), w->label()) != keep.end()) {
            w->deliver_script(app.kept_events().keep(w->label(), event, *payload_json, sender));
            continue;
        }
        if (!script) script = event_script_of_text(event, *payload_json, sender);
        w->deliver_script(*script);
    }
}

// The program's own event names are short; a long one would be kept with every event sent under it.
constexpr std::size_t kEventNameLimit = 256;

std::unique_ptr<Plugin> event_group() {
    // The call's event name, or its refusal.
    auto event_name = [](const Json& args) -> std::variant<std::string, CommandAnswer> {
        std::string name = text_field(args, "event");
        if (name.empty()) return missing("an event name");
        if (name.size() > kEventNameLimit)
            return CommandAnswer::failure("an event name is at most " + std::to_string(kEventNameLimit) + " bytes long");
        return name;
    };
    // Only the shell numbers kept events: one sent by a page could make the real ones look handled.
    const auto own = [] { return CommandAnswer::failure(std::string("the event ") + KeptEvents::kEvent + " is the shell's own"); };
    return std::make_unique<TableGroup>(
        "event", std::map<std::string, Handler>{
                     {"emit",
                      [event_name, own](PluginHost& app, const Json& args, Invocation& inv) {
                          auto name = event_name(args);
                          if (auto* refusal = std::get_if<CommandAnswer>(&name)) return *refusal;
                          const std::string& event = std::get<std::string>(name);
                          if (event == KeptEvents::kEvent) return own();
                          deliver(app, app.windows(), event, args, inv);
                          return CommandAnswer::success();
                      }},
                     // Reaches the windows of those labels only, each once; a label of no
                     // window: nobody there hears it.
                     {"emit_to",
                      [event_name, own](PluginHost& app, const Json& args, Invocation& inv) {
                          auto name = event_name(args);
                          if (auto* refusal = std::get_if<CommandAnswer>(&name)) return *refusal;
                          const std::string& event = std::get<std::string>(name);
                          if (event == KeptEvents::kEvent) return own();
                          std::vector<WebWindow*> windows;
                          for (const std::string& label : target_labels(args))
                              if (WebWindow* w = app.window(label)) windows.push_back(w);
                          deliver(app, windows, event, args, inv);
                          return CommandAnswer::success();
                      }},
                     // Handlers live in the page, which listens without asking (whether a window
                     // hears events is checked once, as it is made). Only the kept events ask:
                     // listening names those the page takes ("names") and answers what is kept
                     // for the caller's window, and leaving those up to "handled" lets them go.
                     {"listen",
                      [event_name](PluginHost& app, const Json& args, Invocation& inv) {
                          auto name = event_name(args);
                          if (auto* refusal = std::get_if<CommandAnswer>(&name)) return *refusal;
                          if (std::get<std::string>(name) != KeptEvents::kEvent || !inv.window)
                              return CommandAnswer::success();
                          if (args.contains("names")) app.kept_events().takes(inv.window->label(), text_list(args, "names"));
                          return CommandAnswer::success(app.kept_events().backlog(inv.window->label()));
                      }},
                     {"unlisten",
                      [](PluginHost& app, const Json& args, Invocation& inv) {
                          auto handled = number_arg(args, "handled");
                          if (text_field(args, "event") == KeptEvents::kEvent && handled && *handled >= 0 &&
                              *handled <= 9007199254740992.0 && inv.window)
                              app.kept_events().handled(inv.window->label(), static_cast<std::uint64_t>(*handled));
                          return CommandAnswer::success();
                      }},
                 });
}

std::unique_ptr<Plugin> window_group() {
    std::map<std::string, Handler> ops{
        {"get_all_windows",
         [](PluginHost& app, const Json&, Invocation&) {
             Json labels = Json::array();
             for (WebWindow* w : app.windows()) labels.push_back(w->label());
             return CommandAnswer::success(labels);
         }},
        {"show", on_window(&WebWindow::show)},
        {"hide", on_window(&WebWindow::hide)},
        {"close", on_window(&WebWindow::request_close)},
        {"destroy", on_window(&WebWindow::destroy)},
        {"unminimize", on_window(&WebWindow::unminimize)},
        {"set_focus", on_window(&WebWindow::focus)},
        {"start_dragging", on_window([](WebWindow& w, const Json&) { return w.start_drag(); })},
        {"start_resize_dragging", on_window([](WebWindow& w, const Json& a) -> std::optional<std::string> {
             auto edge = window_edge(text_field(a, "direction"));
             if (!edge) return "expected a `direction`: North, South, East, West or two of them, as NorthEast";
             return w.start_resize_drag(*edge);
         })},
        {"set_always_on_top", on_window([](WebWindow& w, const Json& a) -> std::optional<std::string> {
             auto it = a.find("value");
             if (it == a.end() || !it->is_boolean()) return "expected a boolean `value`";
             w.set_always_on_top(it->get<bool>());
             return std::nullopt;
         })},
        {"set_fade", on_window([](WebWindow& w, const Json& a) -> std::optional<std::string> {
             std::string error;
             auto fade = WindowFade::from_json(a, error);
             if (!fade) return error;
             w.set_fade(std::move(*fade));
             return std::nullopt;
         })},
        {"set_position", on_window([](WebWindow& w, const Json& a) -> std::optional<std::string> {
             auto x = number_arg(a, "x"), y = number_arg(a, "y");
             if (!x || !y) return "expected numbers `x` and `y`";
             w.set_position(*x, *y);
             return std::nullopt;
         })},
        {"scale_factor",
         [](PluginHost& app, const Json& args, Invocation& inv) {
             WebWindow* w = target_window(app, args, inv);
             return w ? CommandAnswer::success(w->scale_factor()) : CommandAnswer::failure("window not found");
         }},
    };
    std::map<std::string, LaterHandler> later{
        // Answers the size the window took (logical pixels), which the window manager may have
        // made another, or left as it was.
        {"set_size",
         [](PluginHost& app, const Json& args, Invocation& inv) {
             WebWindow* w = target_window(app, args, inv);
             if (!w) return inv.responder.answer(CommandAnswer::failure("window not found"));
             auto width = number_arg(args, "width"), height = number_arg(args, "height");
             if (!width || !height)
                 return inv.responder.answer(CommandAnswer::failure("expected numbers `width` and `height`"));
             w->set_size(*width, *height, [responder = inv.responder](int taken_width, int taken_height) {
                 responder.answer(CommandAnswer::success(Json{{"width", taken_width}, {"height", taken_height}}));
             });
         }},
    };
    return std::make_unique<TableGroup>("window", std::move(ops), std::move(later));
}

std::unique_ptr<Plugin> webview_group() {
    return std::make_unique<TableGroup>(
        "webview", std::map<std::string, Handler>{
                       {"create_webview_window",
                        [](PluginHost& app, const Json& args, Invocation&) {
                            WindowOptions o = WindowOptions::from_json(args.value("options", Json::object()));
                            if (auto error = app.create_window(text_field(args, "label"), o))
                                return CommandAnswer::failure(*error);
                            return CommandAnswer::success();
                        }},
                   });
}

std::unique_ptr<Plugin> path_group() {
    return std::make_unique<TableGroup>(
        "path", std::map<std::string, Handler>{
                    {"resolve_directory",
                     [](PluginHost& app, const Json& args, Invocation&) {
                         std::string directory = text_field(args, "directory");
                         // The thumbnail directory itself: the page tells its own files by it.
                         if (directory == "thumb") {
                             if (!text_field(args, "path").empty())
                                 return CommandAnswer::failure("the thumbnail directory takes no path");
                             std::filesystem::path dir = app.paths().thumb_dir();
                             if (dir.empty()) return CommandAnswer::failure("unknown path");
                             return CommandAnswer::success(to_valid_utf8(dir.string()));
                         }
                         if (directory != "resource")
                             return CommandAnswer::failure("unknown base directory");
                         auto path = app.paths().resolve_resource(text_field(args, "path"));
                         if (!path) return CommandAnswer::failure("path must be relative to the resource directory");
                         return CommandAnswer::success(to_valid_utf8(path->string()));
                     }},
                });
}

}  // namespace

std::vector<std::unique_ptr<Plugin>> core_operation_groups() {
    std::vector<std::unique_ptr<Plugin>> groups;
    groups.push_back(event_group());
    groups.push_back(window_group());
    groups.push_back(webview_group());
    groups.push_back(path_group());
    return groups;
}

}  // namespace platform
