#pragma once
// The stacking order of a note window and its JSON forms.
#include <optional>
#include <string>
#include <variant>

#include "platform/json.h"

namespace windows {

enum class ZOrder { top, normal, bottom };

// "top", "normal" or "bottom" exactly, or an object with exactly one of those keys whose value
// is null. Otherwise the reader's description of what is wrong.
std::variant<ZOrder, std::string> parse_z_order(const platform::Json& value);

const char* z_order_name(ZOrder order);

// A note window's label: "note-" followed by anything, the empty id included.
bool is_note_window_label(const std::string& label);

}  // namespace windows
