#include "url/url.hpp"

namespace velko::url {

bool Url::is_special() const { return false; }
std::string Url::href() const { return {}; }
std::string Url::origin() const { return "null"; }

Result<Url> parse(std::string_view, const Url*) { return fail("not-implemented"); }

}  // namespace velko::url
