#include "host/external_schemes.hpp"

#include <array>

#include "host/command_channel.hpp"
#include "url/url.hpp"

namespace velko::host {

bool shown_by_webview(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed) return false;
  // No page of the window has a reason to open the machine's files (file:); javascript: runs
  // in the page and is no navigation.
  constexpr std::array<std::string_view, 6> kShown = {"http", "https", "about", "data", "blob", "app"};
  for (std::string_view scheme : kShown) {
    if (parsed->scheme == scheme) return true;
  }
  return parsed->scheme == kBulkScheme;
}

}  // namespace velko::host
