// The environment guard every test leans on: whatever a test sets, removes or empties, the
// variable is as it was once the guard is gone, so one test's environment never leaks into
// the next one's.
#include "tests/support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace velko::test {
namespace {

using Text = ScopedEnv::Text;

// ASCII in the system's own string type.
std::optional<Text> text(std::optional<std::string_view> ascii) {
  if (!ascii) return std::nullopt;
  return Text(ascii->begin(), ascii->end());
}

std::string shown(std::optional<std::string_view> value) { return value ? "\"" + std::string(*value) + "\"" : "unset"; }

TEST(ScopedEnv, PutsBackWhatWasThereWhetherSetEmptyOrUnset) {
  const Text name = *text("VELKO_SCOPED_ENV_TEST");
  ASSERT_EQ(read_environment(name), std::nullopt);
  const std::optional<std::string_view> states[] = {std::nullopt, "", "a value"};
  for (const std::optional<std::string_view> before : states) {
    for (const std::optional<std::string_view> during : states) {
      SCOPED_TRACE(shown(before) + " then " + shown(during));
      {
        ScopedEnv outer(name, text(before));
        ASSERT_EQ(read_environment(name), text(before));
        {
          ScopedEnv inner(name, text(during));
          EXPECT_EQ(read_environment(name), text(during));
        }
        EXPECT_EQ(read_environment(name), text(before));
      }
      EXPECT_EQ(read_environment(name), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace velko::test
