// Time of one admission check, for calls that are admitted and calls that try every grant of
// their key before they are refused. Prints the median over many batches; the goal is well
// under a microsecond per check, so that the check never shows next to the command itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/access_policy.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// An odd count gives a true middle sample: index 150 of 0 to 300 after sorting.
constexpr int kBatches = 301;
constexpr int kChecksPerBatch = 10000;

// The empty assembly takes the value's address and declares that memory may change, so the
// compiler must assume the verdict is read and cannot drop the check that made it. It adds no
// instruction of its own to do work.
template <class T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

struct Scenario {
  const char* name;
  const char* key;
  const char* url;  // null: a local call
  bool expect_admitted;
};

}  // namespace

int main() {
  auto resolved = velko::config::resolve_access_policy("panel.velko.ir", "velko.ir");
  if (!resolved) {
    std::fprintf(stderr, "policy did not resolve: %s\n", resolved.error().c_str());
    return 1;
  }
  const velko::config::AccessPolicy& policy = *resolved;

  // The cases cover each way through the check. The refused foreign host begins with the panel's
  // name but ends in another domain, so both remote patterns are tried in vain. The set_title key
  // is outside the window group's default set, so its lookups find no entry and no grant is
  // compared.
  const Scenario scenarios[] = {
      {"admitted, panel host (grant 2 of 3)", "tts_speak", "https://panel.velko.ir/app/voting?standalone=1", true},
      {"admitted, subdomain (grant 3 of 3)", "plugin:event|listen", "https://a.b.velko.ir/app/voting?x=1#top", true},
      {"refused, other host (all 3 grants)", "tts_speak", "https://panel.velko.ir.evil.example/app/voting?standalone=1",
       false},
      {"refused, plain http (all 3 grants)", "velko_update_chunk", "http://panel.velko.ir/app/voting", false},
      {"refused, key not in the table", "plugin:window|set_title", "https://panel.velko.ir/app/voting", false},
      {"admitted, local page (grant 1 of 3)", "velko_update_begin", nullptr, true},
  };

  std::printf("%-40s %12s %12s %12s\n", "admission check", "median ns", "min ns", "p90 ns");
  for (const Scenario& s : scenarios) {
    // Declared outside the branch because the call site keeps a pointer to it through the whole
    // timing loop. It stays empty for a local call, which then passes a null URL.
    std::optional<velko::url::Url> url;
    if (s.url != nullptr) {
      auto parsed = velko::url::parse(s.url);
      if (!parsed) {
        std::fprintf(stderr, "%s: %s\n", s.url, parsed.error().c_str());
        return 1;
      }
      url = std::move(*parsed);
    }
    const velko::config::CallSite call{s.key, "main", "main", url ? &*url : nullptr, s.url == nullptr};
    // check_admission returns the refusal text, so a value means refused. Equality with
    // expect_admitted is therefore the wrong verdict: true on both sides is a call that should
    // have passed but was refused.
    if (velko::config::check_admission(policy, call).has_value() == s.expect_admitted) {
      std::fprintf(stderr, "%s: unexpected verdict\n", s.name);
      return 1;
    }
    std::vector<double> per_check;
    per_check.reserve(kBatches);
    for (int b = 0; b < kBatches; ++b) {
      const auto start = Clock::now();
      for (int i = 0; i < kChecksPerBatch; ++i) {
        auto verdict = velko::config::check_admission(policy, call);
        keep(verdict);
      }
      const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
      per_check.push_back(elapsed.count() / kChecksPerBatch);
    }
    std::sort(per_check.begin(), per_check.end());
    // The samples are sorted, so the front is the fastest batch and the 90th percentile is index
    // 301 * 9 / 10 = 270.
    std::printf("%-40s %12.1f %12.1f %12.1f\n", s.name, per_check[per_check.size() / 2], per_check.front(),
                per_check[per_check.size() * 9 / 10]);
  }
  std::printf("(%d batches of %d checks each)\n", kBatches, kChecksPerBatch);
  return 0;
}
