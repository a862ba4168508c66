#include "platform/gl_free_start.h"

#include <glib.h>

namespace platform {

namespace {

// GDK's own switch, and the GL vendor list of libglvnd's EGL: a list that names no usable
// vendor leaves EGL without a display, which WebKit's UI side does without.
constexpr std::pair<const char*, const char*> kNoGl[] = {
    {"GDK_GL", "disable"},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null"},
};

}  // namespace

GlFreeStart::GlFreeStart() {
    for (const auto& [name, value] : kNoGl) {
        const char* old = g_getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        g_setenv(name, value, TRUE);
    }
}

GlFreeStart::~GlFreeStart() {
    for (const auto& [name, old] : saved_) {
        if (old)
            g_setenv(name.c_str(), old->c_str(), TRUE);
        else
            g_unsetenv(name.c_str());
    }
}

}  // namespace platform
