/*
 * Filters a menu, given as roles, in one pass and returns positions into that span.
 */
#include "host/context_menu.hpp"

#include <optional>

namespace velko::host {

std::vector<std::size_t> kept_menu_items(std::span<const MenuItemRole> roles) {
  std::vector<std::size_t> kept;
  bool kept_any = false;
  std::optional<std::size_t> pending_separator;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    switch (roles[i]) {
      case MenuItemRole::kKeep:
        // A separator waits here until a kept item follows, so a trailing one is never written:
        // keep, separator, drop, separator, keep gives 0, 1, 4.
        if (pending_separator) kept.push_back(*pending_separator);
        pending_separator.reset();
        kept.push_back(i);
        kept_any = true;
        break;
      case MenuItemRole::kSeparator:
        // Only between kept items: none first, last or twice in a row.
        if (kept_any && !pending_separator) pending_separator = i;
        break;
      case MenuItemRole::kDrop: break;
    }
  }
  return kept;
}

}  // namespace velko::host
