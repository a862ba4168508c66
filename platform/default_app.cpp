/*
 * Launches the desktop's default handler for an address through GIO with the default display's
 * launch context, and returns GIO's message, or a fallback text, on failure.
 */
#include "platform/default_app.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "platform/glib_owner.h"

namespace platform {

std::optional<std::string> open_with_default_app(const std::string& uri) {
    GObjectOwner<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(gdk_display_get_default()));
    GError* error = nullptr;
    gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), &error);
    if (ok) return std::nullopt;
    std::string text = error ? error->message : "cannot open " + uri;
    g_clear_error(&error);
    return text;
}

}  // namespace platform
