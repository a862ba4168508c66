#pragma once
// One call of the page through the command channel, and its answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"

namespace platform {

class App;
class WebWindow;

// What a command or plug-in operation answers: a JSON value, or an error text shown to the page as
// it stands.
struct CommandAnswer {
    bool ok = true;
    Json value;
    std::string error;
    // The value as JSON text, when the answer was given so (it then stands for `value`): a large
    // value already serialised is handed on without being parsed and serialised again.
    std::string value_text;

    static CommandAnswer success(Json v = nullptr) { return {true, std::move(v), {}, {}}; }
    static CommandAnswer success_text(std::string json) { return {true, nullptr, {}, std::move(json)}; }
    static CommandAnswer failure(std::string text) { return {false, nullptr, std::move(text), {}}; }
};

// Either the JSON argument object of a call, or the raw bytes that the page passed instead.
using CommandBody = std::variant<Json, std::vector<std::uint8_t>>;

// Delivers one answer to the page's pending call; later answers are dropped. Copies share the
// call: when the last one goes unanswered (a handler lost it), the call is answered "dropped", so
// that no page waits for ever and nothing the answer needs is held.
class Responder {
public:
    explicit Responder(std::function<void(const CommandAnswer&)> deliver)
        : state_(std::make_shared<State>(std::move(deliver))) {}
    void answer(const CommandAnswer& a) const { state_->answer(a); }
    bool answered() const { return state_->done; }

private:
    struct State {
        explicit State(std::function<void(const CommandAnswer&)> d) : deliver(std::move(d)) {}
        ~State() {
            try {
                answer(CommandAnswer::failure("dropped"));
            } catch (...) {
                // No memory left for the answer: the call stays pending.
            }
        }
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        void answer(const CommandAnswer& a) {
            if (done) return;
            done = true;
            if (deliver) deliver(a);
        }
        std::function<void(const CommandAnswer&)> deliver;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string name;         // the command name exactly as the page passed it
    CommandBody body;         // an empty object when the page passed none
    App* app = nullptr;       // the running application
    WebWindow* window = nullptr;  // the window of the calling web view
    Responder responder{nullptr};
};

}  // namespace platform
