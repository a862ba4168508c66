/*
 * Handles the page's clipboard commands. Reading text asks the clipboard owner and answers later,
 * from GTK's callback. Writing text sets the clipboard and answers before returning. Both image
 * operations are refused with a failure, and any other operation returns false without answering.
 */
#include "platform/plugins/clipboard_plugin.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/command_args.h"

namespace platform {

namespace {

GtkClipboard* clipboard() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// {"selection": "primary"} reads what was last selected on the desktop (a middle-click paste).
GtkClipboard* source_of(const Invocation& inv) {
    // Any value other than "primary", or no "selection" field at all, reads the ordinary
    // clipboard.
    if (text_field(argument_object(inv), "selection") == "primary") return gtk_clipboard_get(GDK_SELECTION_PRIMARY);
    return clipboard();
}

void read_text(Invocation& inv) {
    // The owner may be another program: ask and answer when its reply arrives.
    gtk_clipboard_request_text(
        source_of(inv),
        [](GtkClipboard*, const gchar* text, gpointer data) {
            // This adopts the heap copy of the responder made for the request, so it is freed once
            // the reply arrives, on either branch.
            std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
            // GTK passes null when the owner offers nothing that converts to text.
            if (text) responder->answer(CommandAnswer::success(std::string(text)));
            else responder->answer(CommandAnswer::failure("the clipboard holds no text"));
        },
        new Responder(inv.responder));
}

CommandAnswer write_text(const Invocation& inv) {
    auto text = read_text_arg(inv, "text");
    if (auto* r = std::get_if<Refusal>(&text)) return CommandAnswer::failure(r->text);
    const std::string& s = std::get<std::string>(text);
    gtk_clipboard_set_text(clipboard(), s.data(), static_cast<gint>(s.size()));
    return CommandAnswer::success();
}

}  // namespace

// read_text answers from its callback; every other handled operation answers before handle
// returns.
bool ClipboardPlugin::handle(PluginHost&, const std::string& op, Invocation& inv, const CallScope&) {
    if (op == "read_text") read_text(inv);
    else if (op == "write_text") inv.responder.answer(write_text(inv));
    else if (op == "read_image" || op == "write_image")
        inv.responder.answer(CommandAnswer::failure("clipboard images are not supported"));
    else return false;
    return true;
}

}  // namespace platform
