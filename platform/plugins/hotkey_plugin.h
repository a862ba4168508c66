#pragma once
// System-wide shortcuts for the page (key grabs on the X11 root window). Each press of a registered shortcut
// reaches the page of the window that registered it as the event "hotkey:<shortcut>" with
// {shortcut, state: "Pressed"}, once per press however long the key is held, and with
// state "Released" when the key goes up.
#include <map>
#include <memory>
#include <string>

#include "platform/glib_owner.h"
#include "platform/plugin.h"

namespace platform {

class HotkeyPlugin final : public Plugin {
public:
    HotkeyPlugin();
    ~HotkeyPlugin() override;
    std::string group() const override { return "global-hotkey"; }
    void setup(PluginHost& app) override;
    bool handle(PluginHost& app, const std::string& operation, Invocation& inv, const CallScope& scope) override;
    void on_exit(PluginHost& app) override;
    void on_page_unloaded(PluginHost& app, const std::string& window_label) override;

    struct Binding;

private:
    CommandAnswer register_shortcuts(const Invocation& inv);
    CommandAnswer unregister_shortcuts(const Invocation& inv);
    void key_pressed(unsigned keycode, unsigned modifiers);
    void key_released(unsigned keycode);
    void keymap_settled();
    void unbind_all();

    static constexpr guint kKeymapQuietMs = 300;

    PluginHost* app_ = nullptr;
    bool ready_ = false;
    std::map<std::string, std::unique_ptr<Binding>> bindings_;  // by accelerator
    SourceOwner regrab_timer_;
};

}  // namespace platform
