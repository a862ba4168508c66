#pragma once
// System-wide shortcuts for the page (keybinder on X11). Each press of a registered shortcut
// reaches the page of the window that registered it as the event "hotkey:<shortcut>" with
// {shortcut, state: "Pressed"}, once per press however long the key is held, and with
// state "Released" when the key goes up.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plugin.h"

namespace platform {

// The keybinder form of a shortcut as the page writes it: "CommandOrControl+Shift+Space" ->
// "<Ctrl><Shift>space", "Alt+F1" -> "<Alt>F1". Names count no case; modifiers come first, in any
// order, and exactly one key last. Nothing for a shortcut of another form.
std::optional<std::string> keybinder_accelerator(std::string_view shortcut);

class HotkeyPlugin final : public Plugin {
public:
    HotkeyPlugin();
    ~HotkeyPlugin() override;
    std::string group() const override { return "global-hotkey"; }
    void setup(App& app) override;
    bool handle(App& app, const std::string& operation, Invocation& inv, const CallScope& scope) override;
    void on_exit(App& app) override;
    void on_page_unloaded(App& app, const std::string& window_label) override;

    struct Binding;

private:
    CommandAnswer register_shortcuts(const Invocation& inv);
    CommandAnswer unregister_shortcuts(const Invocation& inv);
    void key_released(unsigned keycode);
    void unbind_all();

    App* app_ = nullptr;
    bool ready_ = false;
    std::map<std::string, std::unique_ptr<Binding>> bindings_;  // by keybinder accelerator
};

}  // namespace platform
