/*
 * Makes four of the declared plug-ins, each with its class's default constructor, and hands each
 * back as a Plugin the caller owns. The key-value store is made in the store plug-in's own file.
 */
#include "platform/plugins/plugins.h"

#include "platform/plugins/clipboard_plugin.h"
#include "platform/plugins/dialog_plugin.h"
#include "platform/plugins/hotkey_plugin.h"
#include "platform/plugins/opener_plugin.h"

namespace platform {

std::unique_ptr<Plugin> make_url_opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }
std::unique_ptr<Plugin> make_clipboard_plugin() { return std::make_unique<ClipboardPlugin>(); }
std::unique_ptr<Plugin> make_global_hotkey_plugin() { return std::make_unique<HotkeyPlugin>(); }

}  // namespace platform
