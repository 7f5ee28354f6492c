// The part of the URL Pattern Standard that the access policy uses: constructor strings made of
// literal text and '*' wildcards per component. Anything richer is refused when compiled.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "url/url.hpp"

namespace velko::urlpattern {

// The eight components, in the standard's order.
enum class Component : std::size_t { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr std::size_t kComponentCount = 8;
using ComponentStrings = std::array<std::string, kComponentCount>;

// Compile errors for what this matcher does not implement (named groups, regexp groups,
// '{...}' groups, modifiers, host names the URL parser cannot map) begin with this text; every
// other compile error begins with "malformed pattern" and means the standard refuses it too.
inline constexpr std::string_view kUnsupportedPrefix = "unsupported: ";

// The standard's URLPatternInit: the components that are given, and an optional base URL.
struct PatternInit {
  std::array<std::optional<std::string>, kComponentCount> components;
  std::optional<std::string> base_url;
};

class UrlPattern {
 public:
  // Compiles a constructor string the way the access policy builds its remote patterns: an
  // absent or empty query or fragment, and an absent, empty or "/" path, become '*'.
  static Result<UrlPattern> compile(std::string_view constructor_string);
  // The standard's own constructors, without the policy's defaults.
  static Result<UrlPattern> create(std::string_view constructor_string,
                                   std::optional<std::string_view> base_url = std::nullopt);
  static Result<UrlPattern> create(const PatternInit& init);

  // Case-sensitive match of every component of `url`.
  bool matches(const url::Url& url) const;

  // What the standard's exec() reports for one component: the matched input and the wildcard
  // captures, named "0", "1", ... in order.
  struct ComponentMatch {
    std::string input;
    std::vector<std::pair<std::string, std::string>> groups;
  };
  std::optional<std::array<ComponentMatch, kComponentCount>> exec(const ComponentStrings& input) const;

  // The normalised pattern string of one component (the standard's `hostname` getter, ...).
  const std::string& pattern_string(Component component) const;

  struct Compiled;
  std::shared_ptr<const Compiled> compiled;
};

// The component strings of a parsed URL, as the standard's match reads them.
ComponentStrings components_of(const url::Url& url);

// The standard's processing of a URLPatternInit given as match input: canonicalises the given
// components and fills the rest from the base URL or with empty strings.
Result<ComponentStrings> process_input(const PatternInit& init);

}  // namespace velko::urlpattern
