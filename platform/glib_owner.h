#pragma once
// Owners for what GLib hands out: a reference to a GObject, memory from g_malloc (strings), a
// string vector, and a main-loop source. Each is given back once, when its owner goes.
#include <glib-object.h>

#include <memory>

namespace platform {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectOwner = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharOwner = std::unique_ptr<gchar, GFree>;

struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvOwner = std::unique_ptr<gchar*, GStrvFree>;

// A main-loop source by its id, removed when its owner goes or gets another. A source that ends
// itself (its callback returns G_SOURCE_REMOVE) calls ended() from that callback first.
class SourceOwner {
public:
    SourceOwner() = default;
    ~SourceOwner() { reset(); }
    SourceOwner(const SourceOwner&) = delete;
    SourceOwner& operator=(const SourceOwner&) = delete;

    void reset(guint id = 0) {
        if (id_) g_source_remove(id_);
        id_ = id;
    }
    void ended() { id_ = 0; }
    explicit operator bool() const { return id_ != 0; }

private:
    guint id_ = 0;
};

}  // namespace platform
