#include "urlpattern/glob.hpp"
#include "urlpattern/url_pattern.hpp"

namespace velko::urlpattern {

struct UrlPattern::Compiled {};

Result<UrlPattern> UrlPattern::compile(std::string_view) { return fail("not implemented"); }
bool UrlPattern::matches(const url::Url&) const { return false; }
bool glob_matches(std::string_view pattern, std::string_view text) { return pattern == text; }

}  // namespace velko::urlpattern
