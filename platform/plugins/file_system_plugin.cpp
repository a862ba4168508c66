// The file-system plug-in: text files for the page, inside the file-system scope (its global
// patterns plus what dialogs and drops add while the program runs).
#include "platform/command_args.h"
#include "platform/plugin_host.h"
#include "platform/plugins/plugins.h"
#include "platform/text_files.h"

namespace platform {

namespace {

class FileSystemPlugin : public Plugin {
public:
    std::string group() const override { return "fs"; }

    // Each "fs" global allow entry that is an object with a string "path" becomes a pattern of the
    // file-system scope, resolved through the application's paths. Entries of any other shape are
    // skipped, and without an "fs" scope nothing is added.
    void setup(PluginHost& app) override {
        auto it = app.context().allowed_operations.global_scopes.find("fs");
        if (it == app.context().allowed_operations.global_scopes.end()) return;
        for (const Json& entry : it->second.allow)
            if (entry.is_object() && entry.contains("path") && entry["path"].is_string())
                app.fs_scope().allow_pattern(entry["path"].get<std::string>(), app.paths());
    }

    // Both operations are given the live file-system scope, so paths that dialogs and drops grant
    // later count as well. Any other operation returns false without answering.
    bool handle(PluginHost& app, const std::string& op, Invocation& inv, const CallScope&) override {
        const Json& a = argument_object(inv);
        std::string path = text_field(a, "path");
        if (op == "read_text_file") {
            TextFileRead r = read_text_file(app.fs_scope(), path);
            inv.responder.answer(r.ok ? CommandAnswer::success(r.text) : CommandAnswer::failure(r.error));
        } else if (op == "write_text_file") {
            // An error text means the write failed; no value means success.
            auto error = write_text_file(app.fs_scope(), path, text_field(a, "contents"));
            inv.responder.answer(error ? CommandAnswer::failure(*error) : CommandAnswer::success());
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<Plugin> make_file_system_plugin() { return std::make_unique<FileSystemPlugin>(); }

}  // namespace platform
