#include "host/gtk/web_guards.hpp"

namespace velko::host::gtk {

void guard_local_scheme(WebKitWebContext* context, const char* scheme) {
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context), scheme);
}

}  // namespace velko::host::gtk
