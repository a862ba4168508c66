/*
 * Converts between ZOrder and its JSON forms (a bare string, or an object with a single key whose
 * value is null) and gives error texts in the same "unknown variant" and "invalid type" style. It
 * also tests whether a window label belongs to a note.
 */
#include "windows/z_order.h"

#include "platform/command_args.h"

namespace windows {

namespace {

std::optional<ZOrder> from_name(const std::string& name) {
    if (name == "top") return ZOrder::top;
    if (name == "normal") return ZOrder::normal;
    if (name == "bottom") return ZOrder::bottom;
    return std::nullopt;
}

std::string unknown_variant(const std::string& name) {
    return "unknown variant `" + name + "`, expected one of `top`, `normal`, `bottom`";
}

}  // namespace

std::variant<ZOrder, std::string> parse_z_order(const platform::Json& value) {
    if (value.is_string()) {
        auto order = from_name(value.get<std::string>());
        if (!order) return unknown_variant(value.get<std::string>());
        return *order;
    }
    if (value.is_object()) {
        // Both {} and {"top":null,"bottom":null} fail here.
        if (value.size() != 1) return std::string("invalid value: map, expected map with a single key");
        auto member = value.begin();
        auto order = from_name(member.key());
        if (!order) return unknown_variant(member.key());
        // For example, {"top":1} is rejected as "invalid type: …, expected unit variant".
        if (!member->is_null()) return "invalid type: " + platform::describe_json_value(*member) + ", expected unit variant";
        return *order;
    }
    return "invalid type: " + platform::describe_json_value(value) + ", expected string or map";
}

const char* z_order_name(ZOrder order) {
    switch (order) {
        case ZOrder::top: return "top";
        case ZOrder::normal: return "normal";
        case ZOrder::bottom: return "bottom";
    }
    // Reached only for a value outside the three enumerators, which then reads as "normal".
    return "normal";
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool is_note_window_label(const std::string& label) { return label.rfind("note-", 0) == 0; }

}  // namespace windows
