#pragma once
// The plug-ins the program registers, each built with its defaults.
#include <memory>
#include <string>
#include <vector>

#include "platform/plugin.h"

namespace platform {

std::unique_ptr<Plugin> make_url_opener_plugin();
// Pretty JSON, two-space indent. The stores of `read_ahead` (plain file names in the application
// data folder) are read on a thread of their own as the program starts, before a page opens them.
std::unique_ptr<Plugin> make_key_value_store_plugin(std::vector<std::string> read_ahead = {});
std::unique_ptr<Plugin> make_file_system_plugin();
std::unique_ptr<Plugin> make_dialog_plugin();
std::unique_ptr<Plugin> make_clipboard_plugin();
std::unique_ptr<Plugin> make_global_hotkey_plugin();  // no shortcut and no handler of its own

}  // namespace platform
