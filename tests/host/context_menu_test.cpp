#include "host/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velko::host {
namespace {

// A menu written as one letter per item: k kept, d dropped, - separator.
std::vector<MenuItemRole> menu(std::string_view items) {
  std::vector<MenuItemRole> roles;
  for (char c : items) {
    roles.push_back(c == 'k' ? MenuItemRole::kKeep : c == 'd' ? MenuItemRole::kDrop : MenuItemRole::kSeparator);
  }
  return roles;
}

// The kept positions, each written as its letter, so the expected text reads like the menu.
std::string kept_as_text(std::string_view items) {
  std::string text;
  for (std::size_t position : kept_menu_items(menu(items))) text += items.at(position);
  return text;
}

TEST(ContextMenu, KeepsEditingItemsWithOneSeparatorBetweenTheirGroups) {
  struct Case {
    std::string_view items;
    std::string_view kept;
  };
  const Case cases[] = {
      {"", ""},          {"kk", "kk"},
      {"dddd", ""},                                 // back, forward, stop, reload: no menu at all
      {"-d-d-", ""},                                // separators alone are no menu
      {"dk", "k"},       {"kd-k", "k-k"},           // a group that lost items still stands apart
      {"k-d-k", "k-k"},                             // a group that lost every item leaves one separator
      {"k--k", "k-k"},   {"-k", "k"},               // none first
      {"k-", "k"},                                  // none last
      {"k-dd", "k"},                                // nor before a dropped tail
      {"dd-kk-d", "kk"}, {"kkkk-k-k", "kkkk-k-k"},  // a field's menu as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    EXPECT_EQ(kept_as_text(c.items), c.kept);
  }
}

TEST(ContextMenu, KeepsThePositionsOfTheItemsInOrder) {
  const std::vector<MenuItemRole> roles = menu("dk-dk--k");
  EXPECT_EQ(kept_menu_items(roles), (std::vector<std::size_t>{1, 2, 4, 5, 7}));
}

}  // namespace
}  // namespace velko::host
