#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

// Owners of GLib's reference-counted objects, so that every path out of a function
// gives back what it took.

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GMainContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;

// The text of an error that GLib reported; the error is freed.
inline std::string error_text(GError* error)
{
    const GErrorPtr owned(error);
    return owned ? owned->message : "no reason given";
}
