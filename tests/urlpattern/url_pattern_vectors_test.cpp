// Runs the web-platform-tests URL Pattern vectors. Every vector whose pattern uses only what the
// matcher implements must pass; the rest are listed with the reason, never silently dropped.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include <gtest/gtest.h>

#include "urlpattern/url_pattern.hpp"

namespace velko::urlpattern {
namespace {

using nlohmann::json;

constexpr const char* kNames[kComponentCount] = {"protocol", "username", "password", "hostname",
                                                 "port",     "pathname", "search",   "hash"};

json load_vectors() {
  const std::string path = std::string(VELKO_TESTDATA) + "/wpt/urlpatterntestdata.json";
  std::ifstream in(path);
  if (!in) return json();
  return json::parse(in);
}

bool is_unsupported(const std::string& error) { return error.starts_with(kUnsupportedPrefix); }
// The URL parser refuses hosts that need the full international mapping tables; the standard
// would accept them, so a vector that meets one is outside what can be checked here.
bool is_idna_refusal(const std::string& error) {
  return error.find("domain-to-ASCII-unsupported") != std::string::npos;
}

PatternInit init_from(const json& object) {
  PatternInit init;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    if (object.contains(kNames[i])) init.components[i] = object[kNames[i]].get<std::string>();
  }
  if (object.contains("baseURL")) init.base_url = object["baseURL"].get<std::string>();
  return init;
}

enum class Outcome { Pass, Unsupported, Fail };

struct Verdict {
  Outcome outcome = Outcome::Pass;
  std::string reason;
};

Verdict unsupported(std::string reason) { return {Outcome::Unsupported, std::move(reason)}; }
Verdict failed(std::string reason) { return {Outcome::Fail, std::move(reason)}; }

// The standard's constructor overloads: (input, baseURL?, options?) with input a string or an
// init; anything else is a TypeError.
struct Construction {
  Result<UrlPattern> pattern = fail("not built");
  bool ignore_case = false;
};

Construction construct(const json& args) {
  Construction result;
  const json input = args.empty() ? json::object() : args[0];
  std::optional<std::string> base;
  const json* options = nullptr;
  if (args.size() >= 2) {
    if (args[1].is_string()) {
      base = args[1].get<std::string>();
      if (args.size() >= 3) {
        if (!args[2].is_object()) {
          result.pattern = fail("malformed arguments");
          return result;
        }
        options = &args[2];
      }
    } else if (args[1].is_object() && args.size() == 2) {
      options = &args[1];
    } else {
      result.pattern = fail("malformed arguments");
      return result;
    }
  }
  if (options != nullptr && options->value("ignoreCase", false)) result.ignore_case = true;
  if (input.is_string()) {
    result.pattern = UrlPattern::create(input.get<std::string>(), base);
  } else if (base) {
    result.pattern = fail("malformed arguments: a base URL beside an init");
  } else {
    result.pattern = UrlPattern::create(init_from(input));
  }
  return result;
}

// What one match call gives: an error (the standard throws), no match, or the components.
struct MatchResult {
  std::optional<std::string> error;
  std::optional<std::array<UrlPattern::ComponentMatch, kComponentCount>> match;
};

MatchResult run_match(const UrlPattern& pattern, const json& inputs) {
  MatchResult result;
  const json input = inputs.empty() ? json::object() : inputs[0];
  if (input.is_object()) {
    if (inputs.size() > 1) {
      result.error = "a base URL beside an init";
      return result;
    }
    auto components = process_input(init_from(input));
    if (!components) {
      if (is_unsupported(components.error()) || is_idna_refusal(components.error())) result.error = components.error();
      return result;  // the standard's match catches the failure and reports no match
    }
    result.match = pattern.exec(*components);
    return result;
  }
  std::optional<url::Url> base;
  if (inputs.size() > 1) {
    auto parsed = url::parse(inputs[1].get<std::string>());
    if (!parsed) {
      if (is_idna_refusal(parsed.error())) result.error = parsed.error();
      return result;
    }
    base = std::move(*parsed);
  }
  auto parsed = url::parse(input.get<std::string>(), base ? &*base : nullptr);
  if (!parsed) {
    if (is_idna_refusal(parsed.error())) result.error = parsed.error();
    return result;
  }
  const ComponentStrings components = components_of(*parsed);
  result.match = pattern.exec(components);
  // The fast path used by the access policy must agree with the full one.
  if (pattern.matches(*parsed) != result.match.has_value()) result.error = "matches() disagrees with exec()";
  return result;
}

Verdict check_match(const json& entry, const UrlPattern& pattern) {
  const json inputs = entry.value("inputs", json::array());
  const json& expected = entry["expected_match"];
  MatchResult actual = run_match(pattern, inputs);
  if (expected.is_string()) {  // "error": the standard throws
    if (actual.error) return {};
    return failed("expected the match call to throw");
  }
  if (actual.error) {
    if (is_unsupported(*actual.error) || is_idna_refusal(*actual.error)) return unsupported(*actual.error);
    return failed(*actual.error);
  }
  if (expected.is_null()) {
    if (actual.match) return failed("matched, expected no match");
    return {};
  }
  if (!actual.match) return failed("no match, expected a match");
  const json empty_components = entry.value("exactly_empty_components", json::array());
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    json want;
    if (expected.contains(kNames[i])) {
      want = expected[kNames[i]];
    } else {
      // An unlisted component matched the empty string: by the default wildcard (one empty
      // capture) unless the vector says the pattern was exactly empty there.
      want = {{"input", ""}, {"groups", json::object()}};
      bool exactly_empty = false;
      for (const auto& name : empty_components) exactly_empty |= name == kNames[i];
      if (!exactly_empty) want["groups"]["0"] = "";
    }
    const auto& got = (*actual.match)[i];
    if (got.input != want["input"].get<std::string>()) {
      return failed(std::string(kNames[i]) + " input \"" + got.input + "\", expected " + want["input"].dump());
    }
    json groups = json::object();
    for (const auto& [name, value] : got.groups) groups[name] = value;
    if (groups != want["groups"]) {
      return failed(std::string(kNames[i]) + " groups " + groups.dump() + ", expected " + want["groups"].dump());
    }
  }
  return {};
}

Verdict check_entry(const json& entry) {
  Construction construction = construct(entry["pattern"]);
  const bool expect_error = entry.contains("expected_obj") && entry["expected_obj"] == "error";
  if (!construction.pattern) {
    const std::string& error = construction.pattern.error();
    if (is_unsupported(error) || is_idna_refusal(error)) return unsupported(error);
    if (expect_error) return {};
    return failed("compile failed: " + error);
  }
  if (construction.ignore_case) return unsupported("the ignoreCase option");
  if (expect_error) return failed("compiled, expected a compile error");
  const UrlPattern& pattern = *construction.pattern;
  if (entry.contains("expected_obj")) {
    for (std::size_t i = 0; i < kComponentCount; ++i) {
      if (!entry["expected_obj"].contains(kNames[i])) continue;
      const std::string want = entry["expected_obj"][kNames[i]].get<std::string>();
      const std::string& got = pattern.pattern_string(static_cast<Component>(i));
      if (got != want) return failed(std::string(kNames[i]) + " pattern \"" + got + "\", expected \"" + want + "\"");
    }
  }
  if (!entry.contains("expected_match")) return {};
  if (!entry.contains("inputs")) {
    // A few vectors give an expected match but no input; they pin how the pattern's own
    // literal text is canonicalised, so the listed inputs are compared with the pattern.
    for (std::size_t i = 0; i < kComponentCount; ++i) {
      if (!entry["expected_match"].contains(kNames[i])) continue;
      const std::string want = entry["expected_match"][kNames[i]]["input"].get<std::string>();
      const std::string& got = pattern.pattern_string(static_cast<Component>(i));
      if (got != want) return failed(std::string(kNames[i]) + " pattern \"" + got + "\", expected \"" + want + "\"");
    }
    return {};
  }
  return check_match(entry, pattern);
}

TEST(UrlPatternVectors, SupportedVectorsPass) {
  const json vectors = load_vectors();
  ASSERT_TRUE(vectors.is_array()) << "missing " << VELKO_TESTDATA << "/wpt/urlpatterntestdata.json";
  int passed = 0;
  int unsupported_count = 0;
  for (std::size_t n = 0; n < vectors.size(); ++n) {
    const json& entry = vectors[n];
    if (!entry.contains("pattern")) continue;
    SCOPED_TRACE("vector " + std::to_string(n) + ": " + entry.dump());
    const Verdict verdict = check_entry(entry);
    switch (verdict.outcome) {
      case Outcome::Pass: ++passed; break;
      case Outcome::Unsupported:
        ++unsupported_count;
        std::cout << "unsupported vector " << n << " " << entry["pattern"].dump() << ": " << verdict.reason << "\n";
        break;
      case Outcome::Fail: ADD_FAILURE() << verdict.reason; break;
    }
  }
  std::cout << "URL pattern vectors: " << passed << " passed, " << unsupported_count << " unsupported, of "
            << vectors.size() << "\n";
}

}  // namespace
}  // namespace velko::urlpattern
