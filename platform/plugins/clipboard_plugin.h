#pragma once
// The desktop clipboard's text for the page; images are not offered. What we own is handed to a
// clipboard manager, if any, as the event loop ends (GTK does so itself).
#include <string>

#include "platform/plugin.h"

namespace platform {

class ClipboardPlugin final : public Plugin {
public:
    std::string group() const override { return "clipboard"; }
    bool handle(PluginHost& app, const std::string& operation, Invocation& inv, const CallScope& scope) override;
};

}  // namespace platform
