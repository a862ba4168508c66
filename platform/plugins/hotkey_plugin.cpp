/*
 * Grabs keys on the X11 root window for the shortcuts the page registers, one Binding per
 * accelerator. setup installs a root event filter that feeds key_pressed and key_released. It also
 * installs a keymap watcher that calls keymap_settled once the keymap has been quiet for
 * kKeymapQuietMs. register_shortcuts checks every shortcut before grabbing any, and undoes its own
 * grabs if one fails. Bindings go on unregister, when their window's page unloads, and at exit;
 * without X11, ready_ stays false and register refuses.
 */
#include "platform/plugins/hotkey_plugin.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/command_args.h"
#include "platform/plugin_host.h"
#include "platform/shortcut_grammar.h"
#include "platform/web_window.h"
#include "platform/x11.h"

namespace platform {

struct HotkeyPlugin::Binding {
    PluginHost* app;
    std::string shortcut;  // as the page wrote it: the event carries it
    // The key of bindings_, so two spellings of one key share a single entry.
    std::string accelerator;
    std::string label;     // the window whose page registered it
    std::vector<unsigned> keycodes;  // grabbed, each with `modifiers` in every state of `locks`
    // Core X modifier bits only, as keys_of masks them.
    unsigned modifiers = 0;
    // The lock modifiers at the time of the grab; keymap_settled regrabs when they change.
    unsigned locks = 0;
    bool held = false;     // between a press and its release: repeats of a held key are no presses
};

namespace {

// The event name carries the shortcut as written: a shortcut "X" reaches its window's page as
// "hotkey:X".
void emit(PluginHost& app, const HotkeyPlugin::Binding& b, const char* state) {
    app.emit_to(b.label, "hotkey:" + b.shortcut, Json{{"shortcut", b.shortcut}, {"state", state}});
}

GdkDisplay* display() { return gdk_display_get_default(); }

// The keys that type the accelerator's key in the keymap now, and its real modifiers.
std::pair<std::vector<unsigned>, unsigned> keys_of(const std::string& accelerator) {
    guint keyval = 0;
    GdkModifierType mods{};
    // An accelerator that does not parse leaves keyval 0, so no keycodes are returned and register
    // refuses it.
    gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
    GdkKeymap* keymap = gdk_keymap_get_for_display(display());
    gdk_keymap_map_virtual_modifiers(keymap, &mods);  // Super and the like to Mod1..Mod5
    std::vector<unsigned> codes;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (keyval && gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &n)) {
        // One keyval can appear at several keymap entries (groups or levels) on the same keycode;
        // each keycode is kept once.
        for (gint i = 0; i < n; ++i)
            if (std::find(codes.begin(), codes.end(), keys[i].keycode) == codes.end()) codes.push_back(keys[i].keycode);
        g_free(keys);
    }
    // The mask keeps Shift, Lock, Control and Mod1..Mod5 and drops GDK's higher virtual bits, such
    // as Super, which were mapped to real modifiers above.
    return {codes, static_cast<unsigned>(mods) & 0xff};
}

// Grabs every key of the binding; all or nothing.
bool grab(const HotkeyPlugin::Binding& b) {
    for (std::size_t i = 0; i < b.keycodes.size(); ++i) {
        if (x11::grab_key(display(), b.keycodes[i], b.modifiers, b.locks)) continue;
        // If the grab at index i fails, the i grabs made before it are undone. With three keycodes
        // and a failure on the second, only the first is ungrabbed.
        for (std::size_t j = 0; j < i; ++j) x11::ungrab_key(display(), b.keycodes[j], b.modifiers, b.locks);
        return false;
    }
    return true;
}

void ungrab(const HotkeyPlugin::Binding& b) {
    for (unsigned code : b.keycodes) x11::ungrab_key(display(), code, b.modifiers, b.locks);
}

// Accepts one string or an array of strings. Any other type, or one non-string element, sets
// `refusal` and yields an empty list.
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

void HotkeyPlugin::setup(PluginHost& app) {
    app_ = &app;
    GdkDisplay* d = display();
    // On another display, app_ is set but no filter or watcher is installed and ready_ stays
    // false.
    if (!x11::is_x11(d)) return;
    // A held key repeats as presses alone, without a release between them.
    x11::set_detectable_auto_repeat(d);
    // Presses and releases of grabbed keys arrive at the root window.
    gdk_window_add_filter(
        nullptr,
        [](GdkXEvent* xevent, GdkEvent*, gpointer self) {
            auto* plugin = static_cast<HotkeyPlugin*>(self);
            if (auto press = x11::pressed_key(xevent)) plugin->key_pressed(press->keycode, press->modifiers);
            else if (auto keycode = x11::released_key(xevent)) plugin->key_released(*keycode);
            // Continuing lets GDK process the event as usual.
            return GDK_FILTER_CONTINUE;
        },
        this);
    // Typing tools map a spare key to each character they type and back again: two keymap
    // changes a character. The grabs are looked at again only once the keymap has been quiet a
    // while, and changed only when the shortcut's own keys changed, off the path of the keys.
    g_signal_connect(gdk_keymap_get_for_display(d), "keys-changed", G_CALLBACK(+[](GdkKeymap*, gpointer self) {
                         auto* plugin = static_cast<HotkeyPlugin*>(self);
                         // Each keymap change replaces the pending timeout, so the quiet period
                         // starts over with every change.
                         plugin->regrab_timer_.reset(g_timeout_add(kKeymapQuietMs, [](gpointer p) -> gboolean {
                             auto* plugin = static_cast<HotkeyPlugin*>(p);
                             // The source ends itself by returning G_SOURCE_REMOVE; the owner is
                             // told so it does not remove it a second time.
                             plugin->regrab_timer_.ended();
                             plugin->keymap_settled();
                             return G_SOURCE_REMOVE;
                         }, plugin));
                     }),
                     this);
    ready_ = true;
}

void HotkeyPlugin::keymap_settled() {
    const unsigned locks = x11::lock_modifiers(display());
    for (auto& [accel, b] : bindings_) {
        auto [codes, mods] = keys_of(accel);
        // A binding whose keys, modifiers and locks are unchanged keeps its grabs untouched.
        if (codes == b->keycodes && mods == b->modifiers && locks == b->locks) continue;
        ungrab(*b);
        b->keycodes = codes;
        b->modifiers = mods;
        b->locks = locks;
        // The binding stays registered even when the new grab fails; only this message reports it.
        if (!grab(*b)) std::fprintf(stderr, "the shortcut %s is held by another program now\n", b->shortcut.c_str());
    }
}

void HotkeyPlugin::key_pressed(unsigned keycode, unsigned modifiers) {
    for (auto& [accel, b] : bindings_) {
        // Lock bits are masked out so a shortcut matches in any lock state: Control|Mod2 with Mod2
        // as a lock compares as Control. A binding already held is skipped, so repeats of a held
        // key emit nothing.
        if ((modifiers & ~b->locks & 0xff) != b->modifiers ||
            std::find(b->keycodes.begin(), b->keycodes.end(), keycode) == b->keycodes.end() || b->held)
            continue;
        b->held = true;
        emit(*app_, *b, "Pressed");
    }
}

void HotkeyPlugin::key_released(unsigned keycode) {
    for (auto& [accel, b] : bindings_) {
        // A release matches any held binding with that keycode, whatever the modifiers. Letting go
        // of Ctrl before the key therefore still reports Released.
        if (!b->held || std::find(b->keycodes.begin(), b->keycodes.end(), keycode) == b->keycodes.end()) continue;
        b->held = false;
        emit(*app_, *b, "Released");
    }
}

CommandAnswer HotkeyPlugin::register_shortcuts(const Invocation& inv) {
    std::optional<std::string> refusal;
    std::vector<std::string> shortcuts = shortcut_list(inv, refusal);
    if (refusal) return CommandAnswer::failure(*refusal);
    // Argument errors are reported before the missing display.
    if (!ready_) return CommandAnswer::failure("global shortcuts need an X11 display");
    std::vector<std::string> accels;
    for (const std::string& s : shortcuts) {
        auto accel = keybinder_accelerator(s);
        // An accelerator whose key has no keycode in the current keymap is refused as well.
        if (!accel || keys_of(*accel).first.empty()) return CommandAnswer::failure(invalid_shortcut_text(s));
        // Two spellings of one key in one call count as one key registered twice.
        if (bindings_.count(*accel) || std::find(accels.begin(), accels.end(), *accel) != accels.end())
            return CommandAnswer::failure("the shortcut " + s + " is already registered");
        accels.push_back(*accel);
    }
    // Holds only this call's accelerators, so a rollback never touches shortcuts that earlier
    // calls registered.
    std::vector<std::string> bound;
    const unsigned locks = x11::lock_modifiers(display());
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        auto [codes, mods] = keys_of(accels[i]);
        auto b = std::make_unique<Binding>(
            Binding{app_, shortcuts[i], accels[i], inv.window ? inv.window->label() : "", codes, mods, locks});
        if (!grab(*b)) {
            // All or nothing: what this call bound goes again.
            for (const std::string& a : bound) {
                ungrab(*bindings_[a]);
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
    // Shortcuts that are not registered are skipped. An invalid one stops the loop with a failure,
    // after the earlier ones in the list have already been removed.
    for (const std::string& s : shortcuts) {
        auto accel = keybinder_accelerator(s);
        if (!accel) return CommandAnswer::failure(invalid_shortcut_text(s));
        auto it = bindings_.find(*accel);
        if (it == bindings_.end()) continue;
        ungrab(*it->second);
        bindings_.erase(it);
    }
    return CommandAnswer::success();
}

bool HotkeyPlugin::handle(PluginHost&, const std::string& op, Invocation& inv, const CallScope&) {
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
        // The answer is looked up by accelerator, so any spelling of a registered key answers
        // true.
        auto accel = keybinder_accelerator(std::get<std::string>(shortcut));
        if (!accel) inv.responder.answer(CommandAnswer::failure(invalid_shortcut_text(std::get<std::string>(shortcut))));
        else inv.responder.answer(CommandAnswer::success(bindings_.count(*accel) > 0));
    } else {
        return false;
    }
    return true;
}

void HotkeyPlugin::unbind_all() {
    for (const auto& [accel, b] : bindings_) ungrab(*b);
    bindings_.clear();
}

void HotkeyPlugin::on_exit(PluginHost&) { unbind_all(); }

// A reloaded page registers its shortcuts afresh; the old page's handlers are gone.
void HotkeyPlugin::on_page_unloaded(PluginHost&, const std::string& window_label) {
    // erase returns the next iterator, which keeps the loop valid while entries are removed.
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        if (it->second->label == window_label) {
            ungrab(*it->second);
            it = bindings_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace platform
