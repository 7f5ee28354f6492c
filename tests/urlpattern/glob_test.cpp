/*
 * Runs glob_matches over each row of the shared case table and compares its answer with the
 * expected one.
 */
#include "urlpattern/glob.hpp"

#include <gtest/gtest.h>

#include <string>

#include "glob_cases.hpp"

namespace velko::urlpattern {
namespace {

TEST(Glob, Table) {
  for (const GlobCase& c : kGlobCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.text));
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.expected);
  }
}

}  // namespace
}  // namespace velko::urlpattern
