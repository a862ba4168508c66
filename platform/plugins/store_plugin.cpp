// The key-value store plug-in: one in-memory store per file, shared by every window; requests
// take effect in arrival order (all on the main thread), a key set whole or one record of a
// list changed, patched or spliced; files are written on worker threads; every loaded store is
// saved at exit, and one that cannot be is kept as a copy in the state folder and ends the
// program non-zero, as does one that a page's value never reached. The stores named at its making
// are read and parsed on a thread of their own as the program starts, and the first get of each
// of their keys answers with the key's text made there, not serialised again on the main thread.
#include <gio/gio.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/command_args.h"
#include "platform/kv_store.h"
#include "platform/plugin_host.h"
#include "platform/plugins/plugins.h"

namespace platform {

namespace {

class StorePlugin : public Plugin {
public:
    explicit StorePlugin(std::vector<std::string> read_ahead) : read_ahead_(std::move(read_ahead)) {}

    std::string group() const override { return "store"; }

    void setup(PluginHost& app) override {
        for (const std::string& name : read_ahead_)
            if (auto path = resolve_store_path(app.paths().app_data(), name)) registry_.read_ahead(*path);
    }

    bool handle(PluginHost& app, const std::string& op, Invocation& inv, const CallScope&) override {
        const Json& a = argument_object(inv);
        std::string path = text_field(a, "path");
        if (op == "load") {
            inv.responder.answer(load(app, path, key_rules(a)));
        } else if (op == "get" || op == "set" || op == "save" || op == "set_record" || op == "patch_record" ||
                   op == "splice_record") {
            std::shared_ptr<KvStore> store = loaded(path);
            if (!store) {
                inv.responder.answer(CommandAnswer::failure("store not found: " + path));
            } else if (op == "get") {
                std::string key = text_field(a, "key");
                // [present, value]: a stored null is not an absent key.
                if (auto text = store->take_read_text(key)) {
                    std::string answer;
                    answer.reserve(text->size() + 8);
                    answer.append("[true,").append(*text).push_back(']');
                    inv.responder.answer(CommandAnswer::success_text(std::move(answer)));
                } else {
                    auto value = store->get(key);
                    inv.responder.answer(CommandAnswer::success(Json::array({value.has_value(), value.value_or(nullptr)})));
                }
            } else if (op == "set") {
                // "refused": the page's value for the key could not be sent (too large, too deep);
                // the store keeps its older one and counts as not saved until the key is set.
                auto value = a.find("value");
                auto refused = a.find("refused");
                if (refused != a.end() && refused->is_string())
                    store->refuse(text_field(a, "key"), refused->get<std::string>());
                else
                    store->set(text_field(a, "key"), value == a.end() ? Json() : *value);
                inv.responder.answer(CommandAnswer::success());
            } else if (op == "save") {
                save_in_background(std::move(store), inv.responder);
            } else {
                auto change = record_change(op, a);
                auto why = change ? store->change(std::move(*change)) : std::optional<std::string>("invalid record change");
                inv.responder.answer(why ? CommandAnswer::failure(*why) : CommandAnswer::success());
            }
        } else {
            return false;
        }
        return true;
    }

    void on_exit(PluginHost& app) override {
        writes_->wait_for_all();
        for (const SaveFailure& failure : registry_.save_all()) {
            app.set_exit_failed();
            if (failure.written) {
                std::fprintf(stderr, "store not saved: %s; the file holds what the store held\n", failure.message.c_str());
                continue;
            }
            KvStore::Copy copy = failure.store->save_copy_in(app.paths().app_state());
            if (copy.path.empty())
                std::fprintf(stderr, "store not saved: %s; no copy could be kept either: %s\n", failure.message.c_str(),
                             copy.error.c_str());
            else
                std::fprintf(stderr, "store not saved: %s; its contents are kept in %s\n", failure.message.c_str(),
                             copy.path.c_str());
        }
    }

private:
    // The writes on worker threads that have not ended yet.
    struct Writes {
        std::mutex mutex;
        std::condition_variable ended;
        int running = 0;
        void started() {
            std::lock_guard lock(mutex);
            ++running;
        }
        void finished() {
            std::lock_guard lock(mutex);
            if (--running == 0) ended.notify_all();
        }
        void wait_for_all() {
            std::unique_lock lock(mutex);
            ended.wait(lock, [this] { return running == 0; });
        }
    };

    // {"key", "id", and "record" (set_record: the whole record, or null to remove it), "fields"
    // (patch_record: null removes one), or "field", "at", "remove", "base" and "insert"
    // (splice_record, in UTF-16 units)}; nothing when the arguments are not of that form.
    static std::optional<StoreChange> record_change(const std::string& op, const Json& a) {
        std::string key = text_field(a, "key"), id = text_field(a, "id");
        if (key.empty() || id.empty()) return std::nullopt;
        if (op == "set_record") {
            auto record = a.find("record");
            if (record == a.end()) return std::nullopt;
            if (record->is_null()) return StoreChange::remove_record(key, id);
            return StoreChange::set_record(key, id, *record);
        }
        if (op == "patch_record") {
            auto fields = a.find("fields");
            if (fields == a.end() || !fields->is_object()) return std::nullopt;
            return StoreChange::patch_record(key, id, *fields);
        }
        auto count = [&](const char* name) -> std::optional<std::size_t> {
            auto it = a.find(name);
            if (it == a.end() || !it->is_number_unsigned()) return std::nullopt;
            return it->get<std::size_t>();
        };
        auto at = count("at"), remove = count("remove"), base = count("base");
        auto insert = a.find("insert");
        std::string field = text_field(a, "field");
        if (!at || !remove || !base || insert == a.end() || !insert->is_string() || field.empty()) return std::nullopt;
        return StoreChange::splice_record(key, id, field, *at, *remove, *base, insert->get<std::string>());
    }

    // The file is written on a worker thread from the writer's own copy of the store
    // (KvStore::write), so that a large store's serialising, write and sync do not hold up the
    // keys and frames of the main thread. The page hears the outcome once the file is written;
    // the write holds every change made until it started. The exit waits for every write under
    // way, then saves once more.
    void save_in_background(std::shared_ptr<KvStore> store, Responder responder) {
        struct Job {
            std::shared_ptr<KvStore> store;
            std::shared_ptr<Writes> writes;
            Responder responder;
            std::optional<std::string> error;
        };
        writes_->started();
        auto* job = new Job{store, writes_, std::move(responder), std::nullopt};
        GTask* task = g_task_new(
            nullptr, nullptr,
            [](GObject*, GAsyncResult* result, gpointer) {
                auto* done = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
                done->responder.answer(done->error ? CommandAnswer::failure(*done->error) : CommandAnswer::success());
            },
            nullptr);
        g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
        g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
            auto* job = static_cast<Job*>(data);
            job->error = job->store->write();
            if (!job->error) job->error = job->store->refusals();
            job->writes->finished();
            g_task_return_boolean(running, TRUE);
        });
        g_object_unref(task);
    }

    // "keyTypes": {"key": "array", ...}: the types a store file's keys must have to be read;
    // "keyDefaults": {"key": value, ...}: what a key of another type than its value's reads as.
    static KeyRules key_rules(const Json& args) {
        KeyRules rules;
        auto types = args.find("keyTypes");
        if (types != args.end() && types->is_object())
            for (const auto& [key, type] : types->items())
                if (type.is_string()) rules.types[key] = type.get<std::string>();
        auto defaults = args.find("keyDefaults");
        if (defaults != args.end() && defaults->is_object())
            for (const auto& [key, value] : defaults->items())
                if (!value.is_null()) rules.defaults[key] = value;
        return rules;
    }

    // {"path": the store's id for later calls, "setAside": where its file was set aside at the
    // open, told to the first load after it only, else null}.
    CommandAnswer load(PluginHost& app, const std::string& name, const KeyRules& rules) {
        auto path = resolve_store_path(app.paths().app_data(), name);
        if (!path) return CommandAnswer::failure("invalid store file name: " + name);
        StoreOpen opened = registry_.open(*path, rules);
        if (!opened.store) return CommandAnswer::failure(opened.error);
        std::string id = to_valid_utf8(path->string());
        open_[id] = opened.store;
        auto aside = opened.store->take_set_aside_notice();
        return CommandAnswer::success(
            Json{{"path", id}, {"setAside", aside ? Json(to_valid_utf8(aside->string())) : Json()}});
    }

    std::shared_ptr<KvStore> loaded(const std::string& id) const {
        auto it = open_.find(id);
        return it == open_.end() ? nullptr : it->second;
    }

    const std::vector<std::string> read_ahead_;
    StoreRegistry registry_;
    std::shared_ptr<Writes> writes_ = std::make_shared<Writes>();
    std::map<std::string, std::shared_ptr<KvStore>> open_;  // by the path handed to the page
};

}  // namespace

std::unique_ptr<Plugin> make_key_value_store_plugin(std::vector<std::string> read_ahead) {
    return std::make_unique<StorePlugin>(std::move(read_ahead));
}

}  // namespace platform
