// Feeds the admission check arbitrary calls and holds it to an independent statement of the
// policy: the key must be in the table, the window must be "main", and a remote page must be
// at https on the default port on the panel host or a subdomain of the web domain.
//
// Input: one flag byte (bit 0: the call is local), then key, label and URL separated by '\n'.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/access_policy.hpp"
#include "urlpattern/glob.hpp"
#include "urlpattern/url_pattern.hpp"

namespace {

constexpr std::string_view kPanelHost = "panel.velko.ir";
constexpr std::string_view kDomainSuffix = ".velko.ir";

const velko::config::AccessPolicy& policy() {
  static const velko::config::AccessPolicy resolved = [] {
    auto result = velko::config::resolve_access_policy(kPanelHost, "velko.ir");
    if (!result) {
      std::fprintf(stderr, "policy did not resolve: %s\n", result.error().c_str());
      std::abort();
    }
    return std::move(*result);
  }();
  return resolved;
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::string_view take_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

bool trusted_remote(const velko::url::Url& url) {
  if (url.scheme != "https" || url.port || !url.host) return false;
  const std::string& host = *url.host;
  if (host == kPanelHost) return true;
  // The pattern's '*' may match nothing, so ".velko.ir" (an empty label, which no name server
  // resolves) counts as a subdomain, as the standard's matcher has it.
  return host.ends_with(kDomainSuffix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool local = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view key = take_line(rest);
  const std::string_view label = take_line(rest);
  const std::string_view url_text = rest;

  auto parsed = velko::url::parse(url_text);
  const velko::url::Url* url = parsed ? &*parsed : nullptr;
  const velko::config::CallSite call{key, label, label, url, local};
  const auto verdict = velko::config::check_admission(policy(), call);

  const bool in_table = policy().allowed.contains(key);
  const bool expected = in_table && label == "main" && (local || (url != nullptr && trusted_remote(*url)));
  require(verdict.has_value() != expected, "admission differs from the stated policy");
  if (verdict) require(*verdict == "Command " + std::string(key) + " not allowed by ACL", "refusal text");

  // The pattern compiler and the glob take the same text as patterns: they must answer, not
  // crash, whatever it is.
  auto pattern = velko::urlpattern::UrlPattern::compile(url_text);
  if (pattern && url != nullptr) {
    const bool fast = pattern->matches(*url);
    const bool full = pattern->exec(velko::urlpattern::components_of(*url)).has_value();
    require(fast == full, "matches() and exec() disagree");
  }
  if (!pattern) require(!pattern.error().empty(), "empty compile error");
  (void)velko::urlpattern::glob_matches(label, key);
  return 0;
}
