#pragma once
// Owners for what GLib hands out: a reference to a GObject, memory from g_malloc (strings), a
// string vector, bytes, a variant, and a main-loop source; and for GDK's copied events and
// cairo's regions. Each is given back once, when its owner goes.
#include <gdk/gdk.h>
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

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesOwner = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantOwner = std::unique_ptr<GVariant, GVariantUnref>;

struct GdkEventFree {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventOwner = std::unique_ptr<GdkEvent, GdkEventFree>;

struct CairoRegionDestroy {
    void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using CairoRegionOwner = std::unique_ptr<cairo_region_t, CairoRegionDestroy>;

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
