#include "platform/plugins/hotkey_plugin.h"

#include <X11/XKBlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/app.h"
#include "platform/command_args.h"
#include "platform/web_window.h"

namespace platform {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Modifier names, in the order the keybinder form lists them.
struct Modifier {
    const char* accel;
    std::vector<std::string_view> names;
};
const std::vector<Modifier>& modifiers() {
    static const std::vector<Modifier> table{
        {"<Ctrl>", {"commandorcontrol", "cmdorctrl", "commandorctrl", "cmdorcontrol", "control", "ctrl"}},
        {"<Shift>", {"shift"}},
        {"<Alt>", {"alt", "option"}},
        {"<Super>", {"super", "meta", "command", "cmd"}},
        {"<Mod5>", {"altgr"}},
    };
    return table;
}

// Key names (lower case) and their X key names.
const std::map<std::string, std::string>& named_keys() {
    static const std::map<std::string, std::string> table{
        {"space", "space"}, {"enter", "Return"}, {"return", "Return"}, {"tab", "Tab"},
        {"escape", "Escape"}, {"esc", "Escape"}, {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"del", "Delete"}, {"insert", "Insert"}, {"ins", "Insert"}, {"home", "Home"}, {"end", "End"},
        {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"up", "Up"}, {"down", "Down"},
        {"left", "Left"}, {"right", "Right"}, {"arrowup", "Up"}, {"arrowdown", "Down"},
        {"arrowleft", "Left"}, {"arrowright", "Right"}, {"plus", "plus"}, {"minus", "minus"},
        {"printscreen", "Print"}, {"capslock", "Caps_Lock"}, {"numlock", "Num_Lock"},
        {"scrolllock", "Scroll_Lock"}, {"pause", "Pause"},
        {"-", "minus"}, {"=", "equal"}, {",", "comma"}, {".", "period"}, {"/", "slash"},
        {";", "semicolon"}, {"'", "apostrophe"}, {"[", "bracketleft"}, {"]", "bracketright"},
        {"\\", "backslash"}, {"`", "grave"},
        {"numadd", "KP_Add"}, {"numsub", "KP_Subtract"}, {"nummult", "KP_Multiply"},
        {"numdiv", "KP_Divide"}, {"numdec", "KP_Decimal"},
        {"volumeup", "XF86AudioRaiseVolume"}, {"volumedown", "XF86AudioLowerVolume"},
        {"volumemute", "XF86AudioMute"}, {"medianexttrack", "XF86AudioNext"},
        {"mediaprevioustrack", "XF86AudioPrev"}, {"mediastop", "XF86AudioStop"},
        {"mediaplaypause", "XF86AudioPlay"},
    };
    return table;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> key_name(std::string_view token) {
    std::string k = lower(token);
    if (k.size() == 1 && ((k[0] >= 'a' && k[0] <= 'z') || (k[0] >= '0' && k[0] <= '9'))) return k;
    // Key codes of the web's keyboard events: "KeyK", "Digit1".
    if (k.size() == 4 && k.rfind("key", 0) == 0 && k[3] >= 'a' && k[3] <= 'z') return k.substr(3);
    if (k.size() == 6 && k.rfind("digit", 0) == 0 && all_digits(k.substr(5))) return k.substr(5);
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && all_digits(k.substr(1))) {
        int n = std::stoi(k.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
        return std::nullopt;
    }
    if (k.size() == 4 && k.rfind("num", 0) == 0 && all_digits(k.substr(3))) return "KP_" + k.substr(3);
    auto it = named_keys().find(k);
    if (it != named_keys().end()) return it->second;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> keybinder_accelerator(std::string_view shortcut) {
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        std::size_t plus = shortcut.find('+', start);
        tokens.push_back(trim(shortcut.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    std::vector<bool> held(modifiers().size(), false);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        std::string name = lower(tokens[i]);
        bool known = false;
        for (std::size_t m = 0; m < modifiers().size() && !known; ++m) {
            const auto& names = modifiers()[m].names;
            if (std::find(names.begin(), names.end(), name) != names.end()) held[m] = known = true;
        }
        if (!known) return std::nullopt;
    }
    auto key = key_name(tokens.back());
    if (!key) return std::nullopt;
    std::string accel;
    for (std::size_t m = 0; m < modifiers().size(); ++m)
        if (held[m]) accel += modifiers()[m].accel;
    return accel + *key;
}

struct HotkeyPlugin::Binding {
    App* app;
    std::string shortcut;  // as the page wrote it: the event carries it
    std::string accelerator;
    std::string label;     // the window whose page registered it
    std::vector<unsigned> keycodes;
    bool held = false;     // between a press and its release: repeats of a held key are no presses
};

namespace {

void emit(App& app, const HotkeyPlugin::Binding& b, const char* state) {
    app.emit_to(b.label, "hotkey:" + b.shortcut, Json{{"shortcut", b.shortcut}, {"state", state}});
}

std::vector<unsigned> keycodes_of(const std::string& accelerator) {
    guint keyval = 0;
    GdkModifierType mods;
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
    std::vector<unsigned> codes;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (keyval && gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval,
                                                     &keys, &n)) {
        for (gint i = 0; i < n; ++i) codes.push_back(keys[i].keycode);
        g_free(keys);
    }
    return codes;
}

std::vector<std::string> shortcut_list(const Invocation& inv, std::optional<std::string>& refusal) {
    std::vector<std::string> out;
    auto arg = read_json_arg(inv, "shortcuts");
    if (auto* r = std::get_if<Refusal>(&arg)) {
        refusal = r->text;
        return out;
    }
    const Json& list = std::get<Json>(arg);
    if (list.is_string()) return {list.get<std::string>()};
    if (!list.is_array()) {
        refusal = invalid_args_text(inv.name, "shortcuts",
                                    "invalid type: " + describe_json_value(list) + ", expected a sequence");
        return out;
    }
    for (const Json& s : list) {
        if (!s.is_string()) {
            refusal = invalid_args_text(inv.name, "shortcuts",
                                        "invalid type: " + describe_json_value(s) + ", expected a string");
            return {};
        }
        out.push_back(s.get<std::string>());
    }
    return out;
}

std::string invalid_shortcut_text(const std::string& shortcut) { return "invalid shortcut: " + shortcut; }

}  // namespace

HotkeyPlugin::HotkeyPlugin() = default;
HotkeyPlugin::~HotkeyPlugin() = default;

void HotkeyPlugin::setup(App& app) {
    app_ = &app;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    keybinder_init();
    // A held key repeats as presses alone, without a release between them.
    XkbSetDetectableAutoRepeat(gdk_x11_display_get_xdisplay(display), True, nullptr);
    // keybinder reports presses only; the release of a grabbed key arrives at the root window.
    gdk_window_add_filter(
        nullptr,
        [](GdkXEvent* xevent, GdkEvent*, gpointer self) {
            auto* x = static_cast<XEvent*>(xevent);
            if (x->type == KeyRelease) static_cast<HotkeyPlugin*>(self)->key_released(x->xkey.keycode);
            return GDK_FILTER_CONTINUE;
        },
        this);
    ready_ = true;
}

void HotkeyPlugin::key_released(unsigned keycode) {
    for (auto& [accel, b] : bindings_) {
        if (!b->held || std::find(b->keycodes.begin(), b->keycodes.end(), keycode) == b->keycodes.end()) continue;
        b->held = false;
        emit(*app_, *b, "Released");
    }
}

namespace {
void on_press(const char*, void* data) {
    auto* b = static_cast<HotkeyPlugin::Binding*>(data);
    if (b->held) return;
    b->held = true;
    emit(*b->app, *b, "Pressed");
}
}  // namespace

CommandAnswer HotkeyPlugin::register_shortcuts(const Invocation& inv) {
    std::optional<std::string> refusal;
    std::vector<std::string> shortcuts = shortcut_list(inv, refusal);
    if (refusal) return CommandAnswer::failure(*refusal);
    if (!ready_) return CommandAnswer::failure("global shortcuts need an X11 display");
    std::vector<std::string> accels;
    for (const std::string& s : shortcuts) {
        auto accel = keybinder_accelerator(s);
        if (!accel || keycodes_of(*accel).empty()) return CommandAnswer::failure(invalid_shortcut_text(s));
        // Two spellings of one key in one call count as one key registered twice.
        if (bindings_.count(*accel) || std::find(accels.begin(), accels.end(), *accel) != accels.end())
            return CommandAnswer::failure("the shortcut " + s + " is already registered");
        accels.push_back(*accel);
    }
    std::vector<std::string> bound;
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        auto b = std::make_unique<Binding>(Binding{app_, shortcuts[i], accels[i], inv.window ? inv.window->label() : "",
                                                   keycodes_of(accels[i])});
        if (!keybinder_bind_full(accels[i].c_str(), &on_press, b.get(), nullptr)) {
            // All or nothing: what this call bound goes again.
            for (const std::string& a : bound) {
                keybinder_unbind(a.c_str(), &on_press);
                bindings_.erase(a);
            }
            return CommandAnswer::failure("cannot register " + shortcuts[i] + ": another program holds this shortcut");
        }
        bound.push_back(accels[i]);
        bindings_.emplace(accels[i], std::move(b));
    }
    return CommandAnswer::success();
}

CommandAnswer HotkeyPlugin::unregister_shortcuts(const Invocation& inv) {
    std::optional<std::string> refusal;
    std::vector<std::string> shortcuts = shortcut_list(inv, refusal);
    if (refusal) return CommandAnswer::failure(*refusal);
    for (const std::string& s : shortcuts) {
        auto accel = keybinder_accelerator(s);
        if (!accel) return CommandAnswer::failure(invalid_shortcut_text(s));
        auto it = bindings_.find(*accel);
        if (it == bindings_.end()) continue;
        keybinder_unbind(accel->c_str(), &on_press);
        bindings_.erase(it);
    }
    return CommandAnswer::success();
}

bool HotkeyPlugin::handle(App&, const std::string& op, Invocation& inv, const CallScope&) {
    if (op == "register") {
        inv.responder.answer(register_shortcuts(inv));
    } else if (op == "unregister") {
        inv.responder.answer(unregister_shortcuts(inv));
    } else if (op == "is_registered") {
        auto shortcut = read_text_arg(inv, "shortcut");
        if (auto* r = std::get_if<Refusal>(&shortcut)) {
            inv.responder.answer(CommandAnswer::failure(r->text));
            return true;
        }
        auto accel = keybinder_accelerator(std::get<std::string>(shortcut));
        if (!accel) inv.responder.answer(CommandAnswer::failure(invalid_shortcut_text(std::get<std::string>(shortcut))));
        else inv.responder.answer(CommandAnswer::success(bindings_.count(*accel) > 0));
    } else {
        return false;
    }
    return true;
}

void HotkeyPlugin::unbind_all() {
    for (const auto& [accel, b] : bindings_) keybinder_unbind(accel.c_str(), &on_press);
    bindings_.clear();
}

void HotkeyPlugin::on_exit(App&) { unbind_all(); }

// A reloaded page registers its shortcuts afresh; the old page's handlers are gone.
void HotkeyPlugin::on_page_unloaded(App&, const std::string& window_label) {
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        if (it->second->label == window_label) {
            keybinder_unbind(it->first.c_str(), &on_press);
            it = bindings_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform
