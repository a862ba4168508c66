#pragma once
// The plug-ins the program registers, each built with its defaults.
#include <memory>

#include "platform/plugin.h"

namespace platform {

std::unique_ptr<Plugin> make_url_opener_plugin();
std::unique_ptr<Plugin> make_key_value_store_plugin();  // pretty JSON, two-space indent
std::unique_ptr<Plugin> make_file_system_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_clipboard_plugin();
std::unique_ptr<Plugin> make_global_hotkey_plugin();  // no shortcut and no handler of its own

}  // namespace platform
