/*
 * Connects to four drag signals of a web view and handles only the drags that takes_drop accepts;
 * the web view gets every other drag. Motion answers the drag and reports "enter" or "over". Leave
 * reports "leave" once. Drop sets pending_ and asks for the URI list. When the list arrives,
 * on_drag_data finishes the drag, grants each path to the path scope and reports the paths.
 * pending_ and inside_ carry state from one signal to the next.
 */
#include "platform/file_drop.h"

#include <filesystem>

#include "platform/glib_owner.h"
#include "platform/path_scope.h"
#include "platform/web_window.h"

namespace platform {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

}  // namespace

void FileDrop::attach(WebKitWebView* view) {
    pending_ = false;
    inside_ = false;
    g_signal_connect(view, "drag-motion", G_CALLBACK(&FileDrop::on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&FileDrop::on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&FileDrop::on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&FileDrop::on_drag_data), this);
}

void FileDrop::detach(WebKitWebView* view) { g_signal_handlers_disconnect_by_data(view, this); }

bool FileDrop::takes_drop(GdkDragContext* ctx) const {
    // A source widget means the drag began inside this program, so it stays the web view's. Only a
    // drag that offers text/uri-list is taken.
    if (!window_.options().drag_drop_enabled || gtk_drag_get_source_widget(ctx)) return false;
    return g_list_find(gdk_drag_context_list_targets(ctx), GDK_ATOM_TO_POINTER(uri_list_atom())) != nullptr;
}

gboolean FileDrop::on_drag_motion(GtkWidget*, GdkDragContext* ctx, gint, gint, guint time, gpointer self_ptr) {
    auto* self = static_cast<FileDrop*>(self_ptr);
    if (!self->takes_drop(ctx)) return FALSE;
    GdkDragAction actions = gdk_drag_context_get_actions(ctx);
    // Returning TRUE below ends the emission, so the web view's own motion handler never answers
    // this drag.
    gdk_drag_status(ctx, (actions & GDK_ACTION_COPY) ? GDK_ACTION_COPY : gdk_drag_context_get_suggested_action(ctx),
                    time);
    // inside_ is read before it is set: the first motion gives "enter", and every later one gives
    // "over" until a leave clears it.
    self->deliver_stage(self->inside_ ? "over" : "enter", Json::array());
    self->inside_ = true;
    return TRUE;
}

void FileDrop::on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer self_ptr) {
    auto* self = static_cast<FileDrop*>(self_ptr);
    if (!self->takes_drop(ctx)) return;
    // drag-leave returns nothing, so the emission is stopped by name to keep the web view out of
    // it.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    if (!self->inside_) return;
    self->inside_ = false;
    self->deliver_stage("leave", Json::array());
}

void FileDrop::deliver_stage(const char* kind, Json paths) {
    window_.deliver_event("window:file-drop", Json{{"kind", kind}, {"paths", std::move(paths)}});
}

gboolean FileDrop::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer self_ptr) {
    auto* self = static_cast<FileDrop*>(self_ptr);
    if (!self->takes_drop(ctx)) return FALSE;
    // Marks that the next drag-data-received answers this request and not one the web view made.
    self->pending_ = true;
    gtk_drag_get_data(widget, ctx, uri_list_atom(), time);
    return TRUE;
}

void FileDrop::on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                            guint time, gpointer self_ptr) {
    auto* self = static_cast<FileDrop*>(self_ptr);
    if (!self->pending_) return;  // data the web view asked for itself
    self->pending_ = false;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    Json paths = Json::array();
    if (gtk_selection_data_get_target(data) == uri_list_atom()) {
        GStrvOwner uris(gtk_selection_data_get_uris(data));
        for (gchar** u = uris.get(); u && *u; ++u) {
            // A name that is not UTF-8 could reach the page only altered, naming another file.
            GCharOwner path(g_filename_from_uri(*u, nullptr, nullptr));
            if (path && g_utf8_validate(path.get(), -1, nullptr)) paths.push_back(std::string(path.get()));
        }
    }
    // The drop counts as done only when at least one path survived. The source is never asked to
    // delete anything.
    gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
    if (paths.empty()) return;
    // A dropped file or folder becomes readable by the page's file operations for this run.
    for (const Json& p : paths) {
        std::filesystem::path fp = p.get<std::string>();
        std::error_code ec;
        // If the check fails (the path is gone, say), ec is set and the path is granted as a file.
        if (std::filesystem::is_directory(fp, ec)) {
            self->granted_.allow_directory(fp, true);
        } else {
            self->granted_.allow_file(fp);
        }
    }
    self->deliver_stage("drop", std::move(paths));
}

}  // namespace platform
