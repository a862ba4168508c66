/*
 * Turns a shortcut of plus-joined names into keybinder's accelerator text. The text is cut at each
 * '+'. Every token but the last must name a modifier, and key_name reads the last. Held modifiers
 * are flags, written out in the table's order whatever order the page used.
 */
#include "platform/shortcut_grammar.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace platform {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Spaces around a token are dropped, so "Ctrl + K" reads like "Ctrl+K".
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Modifier names, in the order the keybinder form lists them.
struct Modifier {
    // The text written into the accelerator for this modifier.
    const char* accel;
    // Lower-case names the page may use; the search stops at the first entry listing a name.
    std::vector<std::string_view> names;
};
// Built once on first call; its order fixes both the search and the order of the output.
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
    // A single letter or digit is its own key name, in lower case: "K" -> "k".
    if (k.size() == 1 && ((k[0] >= 'a' && k[0] <= 'z') || (k[0] >= '0' && k[0] <= '9'))) return k;
    // Key codes of the web's keyboard events: "KeyK", "Digit1".
    if (k.size() == 4 && k.rfind("key", 0) == 0 && k[3] >= 'a' && k[3] <= 'z') return k.substr(3);
    // "digit" has five letters, so six characters hold exactly one digit: "Digit1" -> "1".
    if (k.size() == 6 && k.rfind("digit", 0) == 0 && all_digits(k.substr(5))) return k.substr(5);
    // Only f1 to f24 are taken: "F13" -> "F13". "f0" and "f25" are refused rather than looked up
    // as names.
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && all_digits(k.substr(1))) {
        int n = std::stoi(k.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
        return std::nullopt;
    }
    // "num" with one digit is the keypad's: "Num5" -> "KP_5". The four-character check leaves
    // "numadd" to the table.
    if (k.size() == 4 && k.rfind("num", 0) == 0 && all_digits(k.substr(3))) return "KP_" + k.substr(3);
    auto it = named_keys().find(k);
    if (it != named_keys().end()) return it->second;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> keybinder_accelerator(std::string_view shortcut) {
    std::vector<std::string_view> tokens;
    // Cutting at every '+' gives "Ctrl++" an empty middle token, which matches no modifier name,
    // so the shortcut is refused; that key is written "Ctrl+plus".
    for (std::size_t start = 0;;) {
        std::size_t plus = shortcut.find('+', start);
        tokens.push_back(trim(shortcut.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    std::vector<bool> held(modifiers().size(), false);
    // Every token but the last is a modifier; for a lone key this loop does not run.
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
    // Held modifiers come out in table order: "Shift+Ctrl+K" -> "<Ctrl><Shift>k", and
    // "Ctrl+Control+K" gives one <Ctrl>.
    for (std::size_t m = 0; m < modifiers().size(); ++m)
        if (held[m]) accel += modifiers()[m].accel;
    return accel + *key;
}

}  // namespace platform
