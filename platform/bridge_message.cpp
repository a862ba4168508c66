/*
 * Turns one page message into a command and turns an answer into the text sent back. leading_token
 * cuts the token out by plain text matching, so the bridge can check it before anything is parsed.
 * Only then does read_bridge_message parse the whole text and pick out the command and its body.
 * answer_text writes the reply.
 */
#include "platform/bridge_message.h"

#include "platform/acl.h"

namespace platform {

std::string_view leading_token(std::string_view text) {
    constexpr std::string_view lead = "{\"token\":\"";
    if (!text.starts_with(lead)) return {};
    text.remove_prefix(lead.size());
    // The token ends at the first quote after the lead. A token that is never closed, or is longer
    // than 64 characters, gives an empty view, and same_secret never accepts an empty view.
    std::size_t end = text.find('"');
    return end == std::string_view::npos || end > 64 ? std::string_view{} : text.substr(0, end);
}

std::variant<BridgeMessage, std::string> read_bridge_message(std::string_view text) {
    bool too_deep = false;
    auto message = parse_page_json(text, &too_deep);
    if (too_deep) return std::string("message refused: too deeply nested (over 512 levels)");
    // Text that does not parse, or parses to something other than an object, is read as an empty
    // object. It then meets the missing-command refusal below instead of a separate parse error.
    if (!message || !message->is_object()) message = Json::object();
    auto field = [&](const char* key) -> const Json* {
        auto it = message->find(key);
        return it == message->end() ? nullptr : &*it;
    };
    BridgeMessage out;
    const Json* cmd = field("cmd");
    if (cmd && cmd->is_string()) out.cmd = cmd->get<std::string>();
    if (out.cmd.empty()) return not_allowed_text(out.cmd);
    // A "bytes" array wins over "args". Each element must be an unsigned JSON integer of at most
    // 255: [0,255] is taken, while [256] or [-1] refuses the whole message.
    if (const Json* bytes = field("bytes"); bytes && bytes->is_array()) {
        std::vector<std::uint8_t> body;
        body.reserve(bytes->size());
        for (const Json& b : *bytes) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
                return std::string("a byte body holds only integers from 0 to 255");
            body.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
        }
        out.body = std::move(body);
    } else if (const Json* args = field("args")) {
        out.body = *args;
    } else {
        out.body = Json::object();
    }
    return out;
}

std::string answer_text(const CommandAnswer& answer) {
    if (!answer.ok) return dump_json(Json{{"ok", false}, {"error", answer.error}});
    if (answer.value_text.empty()) return dump_json(Json{{"ok", true}, {"value", answer.value}});
    // A value given as text is spliced in without being parsed, and the brace is appended after
    // it, so value_text must be one complete JSON value.
    constexpr std::string_view head = "{\"ok\":true,\"value\":";
    std::string json;
    json.reserve(head.size() + answer.value_text.size() + 1);
    json.append(head).append(answer.value_text).push_back('}');
    return json;
}

}  // namespace platform
