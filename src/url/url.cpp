#include "url/url.hpp"

namespace velko::url {

bool Url::is_special() const { return false; }
std::string Url::href() const { return {}; }
std::string Url::origin() const { return "null"; }
std::string Url::protocol() const { return scheme + ":"; }
std::string Url::host_and_port() const { return {}; }
std::string Url::hostname() const { return host.value_or(""); }
std::string Url::port_string() const { return port ? std::to_string(*port) : std::string(); }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
std::optional<std::uint16_t> default_port(std::string_view) { return std::nullopt; }

Result<Url> parse(std::string_view, const Url*) { return fail("not-implemented"); }

}  // namespace velko::url
