// Fuzzes the URL parser and checks what must hold for every input it accepts: the result is
// plain ASCII, reads back from its own href to the same URL, and a result parsed against a base
// is an absolute URL of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using velko::url::Url;

[[noreturn]] void violated(const char* what, std::string_view input, const std::string& detail) {
  std::fprintf(stderr, "invariant violated: %s\ninput: %.*s\ndetail: %s\n", what, static_cast<int>(input.size()),
               input.data(), detail.c_str());
  std::abort();
}

bool same_components(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
         a.port == b.port && a.path == b.path && a.opaque_path == b.opaque_path && a.query == b.query &&
         a.fragment == b.fragment;
}

void check(std::string_view input, const Url* base) {
  const auto url = velko::url::parse(input, base);
  if (!url) {
    if (url.error().empty()) violated("empty error name", input, "");
    return;
  }
  const std::string href = url->href();
  for (char c : href) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) violated("href is not printable ASCII", input, href);
  }
  if (url->is_special() && url->scheme != "file" && (!url->host || url->host->empty())) {
    violated("special URL without a host", input, href);
  }
  const auto again = velko::url::parse(href);
  if (!again) violated("href does not parse", input, href + " -> " + again.error());
  if (again->href() != href) violated("href is not stable", input, href + " -> " + again->href());
  if (!same_components(*url, *again)) violated("components change on reparse", input, href);
  if (again->origin() != url->origin()) violated("origin changes on reparse", input, href);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the base: none, one of a few fixed ones, or the start of the input.
  static const char* const kBases[] = {"http://example.com/a/b?q#f", "file:///C:/dir/file", "sc://host/p/q",
                                       "sc:opaque", "https://u:p@h:8443/d/"};
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const unsigned mode = data[0] % 8;
    if (mode < 3) {
      check(rest, nullptr);
    } else if (mode < 7) {
      const auto base = velko::url::parse(kBases[(data[0] / 8) % std::size(kBases)]);
      if (!base) std::abort();
      check(rest, &base.value());
    } else {
      const std::size_t split = rest.empty() ? 0 : (data[0] / 8u) % (rest.size() + 1);
      const auto base = velko::url::parse(rest.substr(0, split));
      if (base) check(rest.substr(split), &base.value());
    }
  } catch (...) {
    std::fprintf(stderr, "parse threw\n");
    std::abort();
  }
  return 0;
}
