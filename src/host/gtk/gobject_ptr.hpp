// Owning handles for GLib objects, so every early return releases what it took.
#pragma once

#include <glib-object.h>

#include <memory>

namespace velko::host::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
template <class T>
using GMallocPtr = std::unique_ptr<T, GFree>;

}  // namespace velko::host::gtk
