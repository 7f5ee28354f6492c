// What is left of the webview's own context menu once every item that does not edit or copy is
// taken out. The same on every platform; each backend says which of its items are which.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace velko::host {

// Whether the page may be inspected: only in a build made for that (VELKO_DEVTOOLS).
enum class DeveloperTools { kOff, kOn };

enum class MenuItemRole {
  kKeep,  // editing or copying: cut, copy, paste, select all, spelling
  kDrop,  // navigating, saving, opening, printing, inspecting, and anything unknown
  kSeparator,
};

// The positions of the items to keep, in order: the kept items, and one separator wherever
// the menu had one or more between two of them. A menu of nothing but separators and dropped
// items keeps nothing (and is not shown at all).
std::vector<std::size_t> kept_menu_items(std::span<const MenuItemRole> roles);

}  // namespace velko::host
