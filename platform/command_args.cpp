/*
 * Reads typed arguments out of an Invocation's body for command handlers. The strict text, bool
 * and bytes readers go through read_json_arg, which refuses a bytes body or a missing key, and
 * then check the value's type. Each refusal is built from invalid_args_text and
 * describe_json_value, so the page sees the key, the command and what it got instead. The lenient
 * pair, argument_object and text_field, never refuse; they fall back to an empty object or an
 * empty text.
 */
#include "platform/command_args.h"

namespace platform {

std::string invalid_args_text(const std::string& command, const char* key, const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

namespace {
Refusal refuse(const std::string& command, const char* key, const std::string& reason) {
    return Refusal{invalid_args_text(command, key, reason)};
}
}  // namespace

// Scalars carry their JSON text, for example "integer `5`" or "string \"a\"". Arrays and objects
// are named only by kind, so a large one is never written into a refusal.
std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case Json::value_t::string: return "string " + dump_json(v);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

const Json& argument_object(const Invocation& inv) {
    // A static empty object stands in for a bytes body or a non-object JSON body, so the returned
    // reference stays valid after the call.
    static const Json empty = Json::object();
    const Json* body = std::get_if<Json>(&inv.body);
    return body && body->is_object() ? *body : empty;
}

std::string text_field(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

ArgRead<Json> read_json_arg(const Invocation& inv, const char* key) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(inv.body))
        return refuse(inv.name, key,
                                 "command " + inv.name + " expected a value for key " + key +
                                     " but the IPC call used a bytes payload");
    const Json& body = std::get<Json>(inv.body);
    // A body that is not an object has no keys, so it also gets the missing-key refusal below.
    if (body.is_object()) {
        auto it = body.find(key);
        if (it != body.end()) return *it;
    }
    return refuse(inv.name, key, "command " + inv.name + " missing required key " + key);
}

ArgRead<std::string> read_text_arg(const Invocation& inv, const char* key) {
    auto v = read_json_arg(inv, key);
    if (auto* r = std::get_if<Refusal>(&v)) return *r;
    const Json& j = std::get<Json>(v);
    if (!j.is_string()) return refuse(inv.name, key, "invalid type: " + describe_json_value(j) + ", expected a string");
    return j.get<std::string>();
}

// Unlike the strict readers, an absent key, a null value or a non-object body each give an empty
// optional. Only a bytes body or a present value that is not a string is refused.
ArgRead<std::optional<std::string>> read_optional_text_arg(const Invocation& inv, const char* key) {
    if (std::holds_alternative<std::vector<std::uint8_t>>(inv.body))
        return refuse(inv.name, key,
                                 "command " + inv.name + " expected a value for key " + key +
                                     " but the IPC call used a bytes payload");
    const Json& body = std::get<Json>(inv.body);
    if (!body.is_object()) return std::optional<std::string>();
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string())
        return refuse(inv.name, key, "invalid type: " + describe_json_value(*it) + ", expected a string");
    return std::optional<std::string>(it->get<std::string>());
}

ArgRead<bool> read_bool_arg(const Invocation& inv, const char* key) {
    auto v = read_json_arg(inv, key);
    if (auto* r = std::get_if<Refusal>(&v)) return *r;
    const Json& j = std::get<Json>(v);
    if (!j.is_boolean()) return refuse(inv.name, key, "invalid type: " + describe_json_value(j) + ", expected a boolean");
    return j.get<bool>();
}

ArgRead<std::vector<std::uint8_t>> read_bytes_arg(const Invocation& inv, const char* key) {
    auto v = read_json_arg(inv, key);
    if (auto* r = std::get_if<Refusal>(&v)) return *r;
    const Json& j = std::get<Json>(v);
    if (!j.is_array()) return refuse(inv.name, key, "invalid type: " + describe_json_value(j) + ", expected a sequence");
    std::vector<std::uint8_t> bytes;
    // The reservation is capped at kByteArrayReserve, so a long array does not claim a large block
    // up front. Past the cap, the vector grows as elements are read.
    bytes.reserve(std::min(j.size(), kByteArrayReserve));
    for (const Json& e : j) {
        // Signed and unsigned JSON integers are both accepted and widened to long double for the
        // range check. So 255 passes, -1 and 256 are refused by value, and 1.0 or "1" are refused
        // by type. One bad element refuses the whole argument.
        if (e.is_number_unsigned() || e.is_number_integer()) {
            auto n = e.is_number_unsigned() ? static_cast<long double>(e.get<std::uint64_t>())
                                            : static_cast<long double>(e.get<std::int64_t>());
            if (n < 0 || n > 255)
                return refuse(inv.name, key, "invalid value: integer `" + e.dump() + "`, expected u8");
            bytes.push_back(static_cast<std::uint8_t>(n));
            continue;
        }
        return refuse(inv.name, key, "invalid type: " + describe_json_value(e) + ", expected u8");
    }
    return bytes;
}

ArgRead<WebWindow*> read_calling_window(const Invocation& inv) {
    // An invocation that carries no window is refused with this fixed text instead of an argument
    // refusal, since no key is involved.
    if (!inv.window) return Refusal{"current webview is not a webview window"};
    return inv.window;
}

}  // namespace platform
