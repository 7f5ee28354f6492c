// The web-platform-tests URL parsing vectors, read from the shared test data folder.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "url/host.hpp"
#include "url/url.hpp"

namespace velko::url {
namespace {

// The vectors hold lone surrogates as \u escapes; the web platform turns them into U+FFFD
// before parsing, and so does this (the JSON reader refuses them).
std::string replace_lone_surrogates(const std::string& json) {
  auto escape_at = [&json](std::size_t i) -> long {
    if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
    return std::stol(json.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\') {
      out += json[i];
      continue;
    }
    const long unit = escape_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long next = escape_at(i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(json, i, 12);
        // One less than the 12 characters copied, because the loop's own ++i adds the last step.
        i += 11;
      } else {
        out += "\\uFFFD";
        i += 5;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(json, i, 2);  // any other escape, including an escaped backslash
      i += 1;
    }
  }
  return out;
}

// A missing file records a failure and yields an empty array, so the caller's loop has nothing to
// visit. EXPECT is used because the ASSERT macros cannot return from a function that has a value
// to return.
nlohmann::json load_vectors() {
  std::ifstream file(std::string(VELKO_TESTDATA) + "/wpt/urltestdata.json");
  EXPECT_TRUE(file) << "cannot open urltestdata.json under " << VELKO_TESTDATA;
  if (!file) return nlohmann::json::array();
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

bool refused_for_tables(const Result<Url>& result) { return !result && result.error() == detail::kUnsupportedDomain; }

TEST(UrlVectors, MatchTheWebPlatformTests) {
  const nlohmann::json vectors = load_vectors();
  int passed = 0;
  std::vector<std::string> skipped;
  for (const auto& entry : vectors) {
    if (!entry.is_object()) continue;  // comments between the entries
    const std::string input = entry.at("input").get<std::string>();
    const bool has_base = !entry.at("base").is_null();
    const std::string base_text = has_base ? entry.at("base").get<std::string>() : "";
    const bool expect_failure = entry.value("failure", false);
    SCOPED_TRACE("input <" + input + "> base <" + (has_base ? base_text : "(none)") + ">");

    // Empty means the vector has no base. The pointer handed to parse below points into this
    // object, so it must outlive that call.
    std::optional<Result<Url>> base;
    if (has_base) {
      base.emplace(parse(base_text));
      if (refused_for_tables(*base)) {
        skipped.push_back(input + "  (base needs the mapping tables)");
        continue;
      }
      // A base that fails to parse settles the vector by itself; the input is not parsed.
      if (!*base) {
        EXPECT_TRUE(expect_failure) << "base failed: " << base->error();
        if (expect_failure) ++passed;
        continue;
      }
    }
    const Result<Url> url = parse(input, base ? &base->value() : nullptr);
    // Checked before expect_failure, so that a refusal for want of the tables is listed as skipped
    // and not counted as a correct failure.
    if (refused_for_tables(url)) {
      skipped.push_back(input + (expect_failure ? "  (expected to fail; refused: host needs the mapping tables)"
                                                : "  (host needs the mapping tables)"));
      continue;
    }
    if (expect_failure) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      if (!url) ++passed;
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "failed with " << url.error();
      continue;
    }
    // Collects the result over the fields, so a vector with several mismatches reports each one
    // yet is left out of the count once.
    bool same = true;
    auto expect_field = [&](const std::string& actual, const char* key) {
      const std::string expected = entry.at(key).get<std::string>();
      if (actual != expected) {
        same = false;
        ADD_FAILURE() << key << ": got <" << actual << "> want <" << expected << ">";
      }
    };
    expect_field(url->href(), "href");
    if (entry.contains("origin")) expect_field(url->origin(), "origin");
    expect_field(url->protocol(), "protocol");
    expect_field(url->username, "username");
    expect_field(url->password, "password");
    expect_field(url->host_and_port(), "host");
    expect_field(url->hostname(), "hostname");
    expect_field(url->port_string(), "port");
    expect_field(url->pathname(), "pathname");
    expect_field(url->search(), "search");
    expect_field(url->hash(), "hash");
    if (same) ++passed;
  }
  std::cout << "url vectors: " << passed << " passed, " << skipped.size() << " skipped\n";
  for (const auto& line : skipped) std::cout << "  skipped: " << line << '\n';
  // Without this, a run where every vector was skipped would succeed.
  EXPECT_GT(passed, 0);
}

}  // namespace
}  // namespace velko::url
