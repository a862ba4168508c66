#pragma once
// The desktop clipboard's text for the page; images are not offered.
#include <string>

#include "platform/plugin.h"

namespace platform {

class ClipboardPlugin final : public Plugin {
public:
    std::string group() const override { return "clipboard"; }
    bool handle(App& app, const std::string& operation, Invocation& inv, const CallScope& scope) override;
    void on_exit(App& app) override;
};

}  // namespace platform
