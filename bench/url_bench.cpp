// Prints how long parsing typical page URLs takes; the access check parses the calling page's
// URL on every page call.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "url/url.hpp"

int main() {
  // An empty base marks an input that is parsed on its own; otherwise the input is resolved
  // against the base.
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view base;
  };
  constexpr Case kCases[] = {
      {"panel address", "https://panel.example.org/app/voting?standalone=1", ""},
      {"page with fragment", "https://panel.example.org/app/voting/ballot/42?standalone=1&lang=fa#top", ""},
      {"encoded path and query", "https://www.example.org/a%20b/%D8%B1%D8%A3%DB%8C?q=%D8%B1&x=%20", ""},
      {"IPv4 host with port", "http://192.168.0.1:8080/index.html", ""},
      {"international host", "https://\xE4\xB8\xAD\xE6\x96\x87.example/", ""},
      {"relative reference", "../other/page?x=1", "https://panel.example.org/app/voting/index.html"},
  };
  constexpr int kRounds = 200000;
  std::printf("%-24s %10s %14s\n", "case", "ns/parse", "parses/s");
  for (const auto& c : kCases) {
    velko::url::Url base;
    // The base is parsed before the clock starts, so the relative case times only the reference
    // and its resolution.
    if (!c.base.empty()) base = velko::url::parse(c.base).value();
    std::size_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
      auto url = velko::url::parse(c.input, c.base.empty() ? nullptr : &base);
      // Adding up a part of each result keeps the parses from being optimised away. A failed parse
      // adds 1, and a sum of zero is marked with (?) in the output.
      sink += url ? url->path.size() : 1;
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    const double per_parse = elapsed.count() / kRounds;
    // The rate is the inverse of the time: 500 ns per parse gives 1e9 / 500 = 2,000,000 parses a
    // second.
    std::printf("%-24s %10.1f %14.0f%s\n", c.name, per_parse, 1e9 / per_parse, sink == 0 ? " (?)" : "");
  }
  return 0;
}
