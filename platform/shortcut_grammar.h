#pragma once
// How the page writes a global shortcut, read into the form the key binder takes.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The keybinder form of a shortcut as the page writes it: "CommandOrControl+Shift+Space" ->
// "<Ctrl><Shift>space", "Alt+F1" -> "<Alt>F1". Names count no case; modifiers come first, in any
// order, and exactly one key last. Nothing for a shortcut of another form.
std::optional<std::string> keybinder_accelerator(std::string_view shortcut);

}  // namespace platform
