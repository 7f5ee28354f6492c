// What stands between web content and the user's machine where WebKit's defaults leave the
// door open.
#pragma once

#include <webkit2/webkit2.h>

namespace velko::host::gtk {

// Keeps pages of every other scheme from loading `scheme` in frames or navigating to it; the
// host's own loads still reach it.
void guard_local_scheme(WebKitWebContext* context, const char* scheme);

}  // namespace velko::host::gtk
