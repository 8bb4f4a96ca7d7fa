#pragma once
// Owning holders for GLib and GTK references.

#include <memory>

#include <glib-object.h>
#include <gtk/gtk.h>

namespace zuvo::desktop_shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

// Holds one strong reference.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of a reference the caller already holds (a "transfer full"
// return value or one sunk from a floating reference).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Takes ownership of a newly made value, floating or not. Functions that only borrow a value
// (transfer none) never sink a floating one, which would then never be freed.
inline GVariantPtr sink(GVariant* value) { return GVariantPtr(g_variant_ref_sink(value)); }

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// A toplevel window: GTK keeps toplevels alive by itself, so the holder keeps a
// reference of its own (the window may be destroyed by the user first) and
// destroys the window when it is dropped.
struct WidgetDestroy {
  void operator()(GtkWidget* widget) const {
    if (widget == nullptr) return;
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  }
};

using OwnedWindow = std::unique_ptr<GtkWidget, WidgetDestroy>;

}  // namespace zuvo::desktop_shell::gtk
