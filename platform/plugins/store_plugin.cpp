// The key-value store plug-in: one in-memory store per file, shared by every window; requests
// take effect in arrival order (all on the main thread); every loaded store is saved at exit,
// and one that cannot be is kept as a copy in the state folder and ends the program non-zero.
#include <cstdio>

#include "platform/command_args.h"
#include "platform/kv_store.h"
#include "platform/plugin_host.h"
#include "platform/plugins/plugins.h"

namespace platform {

namespace {

class StorePlugin : public Plugin {
public:
    std::string group() const override { return "store"; }

    bool handle(PluginHost& app, const std::string& op, Invocation& inv, const CallScope&) override {
        const Json& a = argument_object(inv);
        std::string path = text_field(a, "path");
        if (op == "load") {
            inv.responder.answer(load(app, path, key_types(a)));
        } else if (op == "get" || op == "set" || op == "save") {
            std::shared_ptr<KvStore> store = loaded(path);
            if (!store) {
                inv.responder.answer(CommandAnswer::failure("store not found: " + path));
            } else if (op == "get") {
                std::string key = text_field(a, "key");
                auto value = store->get(key);
                // [present, value]: a stored null is not an absent key.
                inv.responder.answer(CommandAnswer::success(Json::array({value.has_value(), value.value_or(nullptr)})));
            } else if (op == "set") {
                auto value = a.find("value");
                store->set(text_field(a, "key"), value == a.end() ? Json() : *value);
                inv.responder.answer(CommandAnswer::success());
            } else {
                auto error = store->save();
                inv.responder.answer(error ? CommandAnswer::failure(*error) : CommandAnswer::success());
            }
        } else {
            return false;
        }
        return true;
    }

    void on_exit(PluginHost& app) override {
        for (const SaveFailure& failure : registry_.save_all()) {
            KvStore::Copy copy = failure.store->save_copy_in(app.paths().app_state());
            if (copy.path.empty())
                std::fprintf(stderr, "store not saved: %s; no copy could be kept either: %s\n", failure.message.c_str(),
                             copy.error.c_str());
            else
                std::fprintf(stderr, "store not saved: %s; its contents are kept in %s\n", failure.message.c_str(),
                             copy.path.c_str());
            app.set_exit_failed();
        }
    }

private:
    // "keyTypes": {"key": "array", ...}: the types a store file's keys must have to be read.
    static KeyTypes key_types(const Json& args) {
        KeyTypes types;
        auto it = args.find("keyTypes");
        if (it == args.end() || !it->is_object()) return types;
        for (const auto& [key, type] : it->items())
            if (type.is_string()) types[key] = type.get<std::string>();
        return types;
    }

    CommandAnswer load(PluginHost& app, const std::string& name, const KeyTypes& types) {
        auto path = resolve_store_path(app.paths().app_data(), name);
        if (!path) return CommandAnswer::failure("invalid store file name: " + name);
        StoreOpen opened = registry_.open(*path, types);
        if (!opened.store) return CommandAnswer::failure(opened.error);
        std::string id = to_valid_utf8(path->string());
        open_[id] = opened.store;
        return CommandAnswer::success(id);
    }

    std::shared_ptr<KvStore> loaded(const std::string& id) const {
        auto it = open_.find(id);
        return it == open_.end() ? nullptr : it->second;
    }

    StoreRegistry registry_;
    std::map<std::string, std::shared_ptr<KvStore>> open_;  // by the path handed to the page
};

}  // namespace

std::unique_ptr<Plugin> make_key_value_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace platform
