// Shell-style wildcard matching of window and webview labels ('*', '?', bracket classes).
#pragma once

#include <string_view>

namespace velko::urlpattern {

bool glob_matches(std::string_view pattern, std::string_view text);

}  // namespace velko::urlpattern
