#pragma once
// Native file and message dialogs for the page. Every dialog is non-modal and answers when it
// closes, so other windows keep receiving their events meanwhile. A path the user picks in an
// open or save dialog joins the file-system and local-file scopes for the rest of the run.
#include <string>
#include <string_view>

#include "platform/plugin.h"

namespace platform {

// The file-chooser pattern of one filter extension, matched without regard to case since the
// chooser's own patterns count case: "json" -> "*.[jJ][sS][oO][nN]"; "*" matches every file.
std::string extension_pattern(std::string_view extension);

class DialogPlugin final : public Plugin {
public:
    std::string group() const override { return "dialog"; }
    std::string page_script() const override;
    bool handle(PluginHost& app, const std::string& operation, Invocation& inv, const CallScope& scope) override;
};

}  // namespace platform
