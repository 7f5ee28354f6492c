/*
 * Decides by exact name or key which menu items stay and which keys count as the developer tools';
 * no state is kept, so each answer follows from the arguments alone.
 */
#include "host/webview2/menu_rules.hpp"

#include <algorithm>
#include <array>

namespace velko::host::webview2 {

MenuItemRole menu_item_role(std::string_view name, bool separator, DeveloperTools tools) {
  if (separator) return MenuItemRole::kSeparator;
  constexpr std::array<std::string_view, 15> kKept = {
      "cut",
      "copy",
      "paste",
      "pasteAndMatchStyle",
      "selectAll",
      "undo",
      "redo",
      "emoji",
      "spellCheck",
      "writingDirection",
      "copyLinkLocation",
      "copyImage",
      "copyImageLocation",
      "copyVideoLocation",
      "copyAudioLocation",
  };
  // The match is exact, case included: "Copy" would fall through to kDrop.
  if (std::find(kKept.begin(), kKept.end(), name) != kKept.end()) return MenuItemRole::kKeep;
  if (name == "inspectElement" && tools == DeveloperTools::kOn) return MenuItemRole::kKeep;
  return MenuItemRole::kDrop;
}

bool keeps_whole_submenu(std::string_view name) { return name == "writingDirection"; }

bool opens_developer_tools(unsigned key, bool control, bool shift, bool alt) {
  constexpr unsigned kF12 = 0x7B;
  if (alt) return false;
  if (key == kF12) return !control && !shift;
  // A letter's virtual key code is its uppercase ASCII code, whatever Shift does.
  return control && shift && (key == 'I' || key == 'J' || key == 'C');
}

}  // namespace velko::host::webview2
