#include "platform/plugins/dialog_plugin.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "platform/command_args.h"
#include "platform/plugin_host.h"
#include "platform/plugins/dialog_page_script.h"
#include "platform/web_window.h"
#include "platform/x11.h"

namespace platform {

std::string extension_pattern(std::string_view extension) {
    if (extension == "*") return "*";
    std::string pattern = "*.";
    for (char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

namespace {

const Json& object_arg(const Json& args, const char* key) {
    static const Json empty = Json::object();
    auto it = args.find(key);
    return it != args.end() && it->is_object() ? *it : empty;
}

bool has_text_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string();
}

bool bool_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_boolean() && it->get<bool>();
}


// GTK's own labels, translated in the user's language.
const char* gtk_text(const char* msgid) { return g_dgettext("gtk30", msgid); }

// Kept above the calling window when it is on screen; the hidden controller has none to offer.
void place(GtkWindow* dialog, const Invocation& inv) {
    GtkWindow* parent = inv.window ? inv.window->gtk_window() : nullptr;
    if (parent && gtk_widget_get_mapped(GTK_WIDGET(parent))) {
        gtk_window_set_transient_for(dialog, parent);
        gtk_window_set_position(dialog, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(dialog, GTK_WIN_POS_CENTER);
    }
    // Never modal: a modal dialog would hold up input to every window of the program. Kept above
    // the notes, though: windows that open meanwhile (an import's notes) would cover it.
    gtk_window_set_modal(dialog, FALSE);
    gtk_window_set_keep_above(dialog, TRUE);
    gtk_window_set_destroy_with_parent(dialog, TRUE);
}

// Connects the dialog's answer; `pending` lives as long as the dialog (a dialog that goes without
// an answer, its window closed under it, lets its responder go unanswered).
template <typename Pending>
void on_response(GtkWidget* dialog, void (*handler)(GtkDialog*, gint, gpointer), Pending* pending) {
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(handler), pending,
        [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
}

// A dialog answers a request the user just made (a click in a window, a tray item), though the
// request reached us through the page: map it with a fresh user time so the window manager gives
// it the focus.
void present(GtkWindow* dialog) {
    gtk_widget_realize(GTK_WIDGET(dialog));
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(dialog));
    gtk_window_present_with_time(dialog, x11::server_time(w));
}

struct PendingFileDialog {
    PluginHost* app;
    Responder responder;
    bool multiple;
};

// The picked path itself, for the rest of the run: a picked folder grants the folder, not its contents.
void grant(PluginHost& app, const std::string& path) {
    app.fs_scope().allow_file(path);
    app.local_file_scope().allow_file(path);
}

void on_file_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingFileDialog*>(data);
    Json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        Json paths = Json::array();
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* n = names; n; n = n->next) {
            std::string path = static_cast<const char*>(n->data);
            // A name that is not UTF-8 could reach the page only altered, naming another file.
            if (!g_utf8_validate(path.c_str(), -1, nullptr)) continue;
            grant(*pending->app, path);
            paths.push_back(path);
        }
        g_slist_free_full(names, g_free);
        if (pending->multiple) answer = paths;
        else if (!paths.empty()) answer = paths.front();
    }
    pending->responder.answer(CommandAnswer::success(answer));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
    auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array()) return;
    for (const Json& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_field(f, "name").c_str());
        auto extensions = f.find("extensions");
        if (extensions != f.end() && extensions->is_array())
            for (const Json& e : *extensions)
                if (e.is_string()) gtk_file_filter_add_pattern(filter, extension_pattern(e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// A folder opens the dialog there; a file is selected (open) or proposed as the name (save).
void apply_default_path(GtkFileChooser* chooser, const std::string& value, bool save) {
    if (value.empty()) return;
    std::filesystem::path path(value);
    if (path.is_absolute() && g_file_test(value.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, value.c_str());
        return;
    }
    if (path.is_absolute() && g_file_test(path.parent_path().c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    else if (save)
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());  // not the program's working folder
    if (save) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    } else if (path.is_absolute() && g_file_test(value.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, value.c_str());
    }
}

// The chooser gives its location entry the keyboard focus (Ctrl+L, a typed "/") while the
// revealer around it is still sliding in, before the entry is realized: the key releases that
// follow reach an unrealized widget (a Gtk-CRITICAL each). Revealed at once, it is realized first.
void reveal_at_once(GtkWidget* widget, gpointer) {
    if (GTK_IS_REVEALER(widget)) gtk_revealer_set_transition_duration(GTK_REVEALER(widget), 0);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), &reveal_at_once, nullptr);
}

void show_file_dialog(PluginHost& app, Invocation& inv, bool save) {
    const Json& options = object_arg(argument_object(inv), "options");
    bool directory = !save && bool_field(options, "directory");
    bool multiple = !save && bool_field(options, "multiple");
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = text_field(options, "title");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, action, gtk_text("_Cancel"), GTK_RESPONSE_CANCEL,
        gtk_text(save ? "_Save" : directory ? "_Select" : "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    reveal_at_once(dialog, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    add_filters(chooser, options);
    apply_default_path(chooser, text_field(options, "defaultPath"), save);
    place(GTK_WINDOW(dialog), inv);
    auto* pending = new PendingFileDialog{&app, inv.responder, multiple};
    on_response(dialog, &on_file_response, pending);
    present(GTK_WINDOW(dialog));
}

struct PendingMessage {
    Responder responder;
    bool question;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingMessage*>(data);
    pending->responder.answer(
        CommandAnswer::success(pending->question ? Json(response == GTK_RESPONSE_OK) : Json(nullptr)));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkMessageType message_type(const std::string& kind, bool question) {
    if (kind == "warning") return GTK_MESSAGE_WARNING;
    if (kind == "error") return GTK_MESSAGE_ERROR;
    if (kind == "info") return GTK_MESSAGE_INFO;
    return question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
}

// Buttons labelled exactly as given: no mnemonic underscores.
GtkWidget* add_button(GtkDialog* dialog, const std::string& label, gint response) {
    GtkWidget* button = gtk_button_new_with_label(label.c_str());
    gtk_widget_set_can_default(button, TRUE);
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(dialog, button, response);
    return button;
}

void show_message(Invocation& inv) {
    auto message = read_text_arg(inv, "message");
    if (auto* r = std::get_if<Refusal>(&message)) {
        inv.responder.answer(CommandAnswer::failure(r->text));
        return;
    }
    const Json& args = argument_object(inv);
    const Json& buttons = object_arg(args, "buttons");
    bool question = has_text_field(buttons, "cancel");
    std::string ok_label = has_text_field(buttons, "ok") ? text_field(buttons, "ok") : "OK";

    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(text_field(args, "kind"), question), GTK_BUTTONS_NONE,
                                               "%s", std::get<std::string>(message).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text_field(args, "title").c_str());
    if (question) add_button(GTK_DIALOG(dialog), text_field(buttons, "cancel"), GTK_RESPONSE_CANCEL);
    GtkWidget* ok = add_button(GTK_DIALOG(dialog), ok_label, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Return answers OK, Escape or closing the window answers Cancel.
    gtk_widget_grab_focus(ok);
    place(GTK_WINDOW(dialog), inv);
    auto* pending = new PendingMessage{inv.responder, question};
    on_response(dialog, &on_message_response, pending);
    present(GTK_WINDOW(dialog));
}

}  // namespace

std::string DialogPlugin::page_script() const { return dialog_page_script::kSource; }

bool DialogPlugin::handle(PluginHost& app, const std::string& op, Invocation& inv, const CallScope&) {
    if (op == "open") show_file_dialog(app, inv, false);
    else if (op == "save") show_file_dialog(app, inv, true);
    else if (op == "message") show_message(inv);
    else return false;
    return true;
}

}  // namespace platform
