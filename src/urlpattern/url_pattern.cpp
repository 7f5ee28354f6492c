/*
 * Compiles URL patterns into one matcher per component and tests URLs against them. The string
 * forms of create() and compile() parse into a PatternInit and end in create(PatternInit), which
 * fills gaps and builds all eight matchers before handing out the shared, constant result.
 * ComponentMatcher::match then serves both matches(), which wants a yes or no, and exec(), which
 * also wants the captures. A UrlPattern without compiled data matches nothing.
 */
#include "urlpattern/url_pattern.hpp"

#include <charconv>

#include "urlpattern/canonicalize.hpp"
#include "urlpattern/pattern_syntax.hpp"

namespace velko::urlpattern {
namespace {

using detail::Part;

constexpr std::array<std::string_view, kComponentCount> kComponentNames = {
    "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};

constexpr std::size_t at(Component c) { return static_cast<std::size_t>(c); }

// One compiled component: literal segments with a wildcard between each two neighbours, so a
// component with n wildcards has n + 1 segments ("*.example.com" is {"", ".example.com"}).
struct ComponentMatcher {
  std::string pattern_string;
  // Never empty once compile_component has run; match() relies on that when it takes front() and
  // back().
  std::vector<std::string> segments;
  bool any = false;  // exactly one wildcard and nothing else: every string matches

  // Places the segments the way the standard's regular expression does: each '*' is a greedy
  // ".*", so every inner segment sits at its latest possible position, found right to left.
  // `ends` (optional) receives, per wildcard, where its capture begins and ends.
  bool match(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>>* captures) const {
    if (segments.size() == 1) return text == segments[0];
    const std::string& first = segments.front();
    const std::string& last = segments.back();
    // Keeps the first and last segments from sharing characters. For "ab*ba" the text "aba" passes
    // both comparisons below, but 3 < 4 refuses it here; otherwise low would be 2 and high 1, and
    // high - low would wrap around.
    if (text.size() < first.size() + last.size()) return false;
    if (text.compare(0, first.size(), first) != 0) return false;
    if (text.compare(text.size() - last.size(), last.size(), last) != 0) return false;
    const std::size_t low = first.size();
    std::size_t high = text.size() - last.size();
    // starts[k] is where segment k begins, for the inner segments 1 .. n-1.
    std::size_t stack_starts[8];
    std::vector<std::size_t> heap_starts;
    std::size_t* starts = stack_starts;
    if (segments.size() > std::size(stack_starts)) {
      heap_starts.resize(segments.size());
      starts = heap_starts.data();
    }
    starts[segments.size() - 1] = high;
    // Taking the latest position leaves the widest window for the segments still to be placed, so
    // a failed search is final and needs no backtracking. With segments {"", "/", ""} and text
    // "a/b/c", rfind gives 3 and the captures become "a/b" and "c". With two segments k starts at
    // 0 and the loop is skipped.
    for (std::size_t k = segments.size() - 2; k >= 1; --k) {
      const std::string& segment = segments[k];
      const std::string_view window = text.substr(low, high - low);
      const std::size_t found = window.rfind(segment);
      if (found == std::string_view::npos) return false;
      high = low + found;
      starts[k] = high;
    }
    if (captures != nullptr) {
      // A capture runs from the end of one segment to the start of the next and may be empty.
      std::size_t begin = low;
      for (std::size_t k = 1; k < segments.size(); ++k) {
        captures->emplace_back(begin, starts[k]);
        begin = starts[k] + segments[k].size();
      }
    }
    return true;
  }
};

Result<ComponentMatcher> compile_component(std::string_view input, const detail::EncodingCallback& encode,
                                           const detail::Options& options, Component component) {
  auto parts = detail::parse_pattern_string(input, options, encode, kComponentNames[at(component)]);
  if (!parts) return fail(parts.error());
  ComponentMatcher matcher;
  matcher.pattern_string = detail::generate_pattern_string(*parts, options);
  // One segment is open at the start: fixed text extends it, a wildcard closes it and opens the
  // next. Fixed text "/a" followed by a wildcard with prefix "/" gives {"/a/", ""}, so the prefix
  // is required text outside the capture.
  matcher.segments.emplace_back();
  for (const Part& part : *parts) {
    if (part.type == Part::Type::FixedText) {
      matcher.segments.back() += part.value;
    } else {
      matcher.segments.back() += part.prefix;
      matcher.segments.emplace_back();
    }
  }
  matcher.any = matcher.segments.size() == 2 && matcher.segments[0].empty() && matcher.segments[1].empty();
  return matcher;
}

// Asks whether the pattern can match some special scheme, not whether it is one: "http*" and "*"
// both count.
bool matches_special_scheme(const ComponentMatcher& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.match(scheme, nullptr)) return true;
  }
  return false;
}

Result<bool> protocol_is_special(std::string_view protocol) {
  auto compiled = compile_component(protocol, detail::canonicalize_protocol, {}, Component::Protocol);
  if (!compiled) return fail(compiled.error());
  return matches_special_scheme(*compiled);
}

// Looks only at the first two characters to choose the hostname encoder. The size check comes
// first because hostname[1] is read.
bool is_ipv6_pattern(std::string_view hostname) {
  if (hostname.size() < 2) return false;
  return hostname[0] == '[' || ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '[');
}

}  // namespace

struct UrlPattern::Compiled {
  std::array<ComponentMatcher, kComponentCount> components;
};

Result<UrlPattern> UrlPattern::create(const PatternInit& init) {
  auto processed = detail::process_init(init, detail::InitType::Pattern, {});
  if (!processed) return fail(processed.error());
  detail::InitComponents& parts = *processed;
  // Must come before the loop below, which dereferences each optional. An absent component accepts
  // anything, while one given as an empty string matches only empty text.
  for (auto& component : parts) {
    if (!component) component = "*";
  }
  std::array<std::string, kComponentCount> text;
  for (std::size_t i = 0; i < kComponentCount; ++i) text[i] = std::move(*parts[i]);
  // Works on the text before compilation: "https" with port "443" gets an empty port, which is
  // what matches() tests for a URL without a port. Left as "443", the pattern would miss such
  // URLs.
  if (detail::is_special_scheme(text[at(Component::Protocol)])) {
    const auto default_port = detail::special_default_port(text[at(Component::Protocol)]);
    if (default_port && text[at(Component::Port)] == std::to_string(*default_port)) text[at(Component::Port)].clear();
  }

  auto compiled = std::make_shared<Compiled>();
  auto compile_into = [&](Component c, const detail::EncodingCallback& encode, detail::Options options) -> Status {
    auto matcher = compile_component(text[at(c)], encode, options, c);
    if (!matcher) return fail(matcher.error());
    compiled->components[at(c)] = std::move(*matcher);
    return ok();
  };
  // The port's literal text is read against the pattern's scheme, so that "80 " written
  // beside "http" is the default port, as the scheme-and-port step above treats "80".
  const std::string& protocol_text = text[at(Component::Protocol)];
  auto port_callback = [&protocol_text](std::string_view value) {
    return detail::canonicalize_port(value, protocol_text);
  };
  // Each step runs only if the earlier ones succeeded, so status keeps the first error. The
  // protocol goes first because the pathname step reads its compiled matcher.
  Status status = compile_into(Component::Protocol, detail::canonicalize_protocol, {});
  if (status) status = compile_into(Component::Username, detail::canonicalize_username, {});
  if (status) status = compile_into(Component::Password, detail::canonicalize_password, {});
  if (status) {
    status = compile_into(Component::Hostname,
                          is_ipv6_pattern(text[at(Component::Hostname)]) ? detail::canonicalize_ipv6_hostname
                                                                         : detail::canonicalize_hostname,
                          {});
  }
  if (status) status = compile_into(Component::Port, port_callback, {});
  if (status) {
    // A protocol pattern such as "http*" takes this branch too. Only here does '/' become the
    // prefix code point; otherwise the path is encoded as opaque text without one.
    if (matches_special_scheme(compiled->components[at(Component::Protocol)])) {
      status = compile_into(Component::Pathname, detail::canonicalize_pathname, {'/'});
    } else {
      status = compile_into(Component::Pathname, detail::canonicalize_opaque_pathname, {});
    }
  }
  if (status) status = compile_into(Component::Search, detail::canonicalize_search, {});
  if (status) status = compile_into(Component::Hash, detail::canonicalize_hash, {});
  if (!status) return fail(status.error());
  UrlPattern pattern;
  pattern.compiled = std::move(compiled);
  return pattern;
}

Result<UrlPattern> UrlPattern::create(std::string_view constructor_string, std::optional<std::string_view> base_url) {
  auto components = detail::parse_constructor_string(constructor_string, protocol_is_special);
  if (!components) return fail(components.error());
  PatternInit init;
  init.components = std::move(*components);
  // Checked before create(PatternInit), where a protocol that is still absent would be filled with
  // "*".
  if (!base_url && !init.components[at(Component::Protocol)]) {
    return fail("malformed pattern: a relative pattern needs a base URL");
  }
  if (base_url) init.base_url = std::string(*base_url);
  return create(init);
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
  auto components = detail::parse_constructor_string(constructor_string, protocol_is_special);
  if (!components) return fail(components.error());
  PatternInit init;
  init.components = std::move(*components);
  if (!init.components[at(Component::Protocol)]) return fail("malformed pattern: no scheme");
  // The policy's patterns name an origin; whatever path, query and fragment the page is at
  // must not matter unless the pattern spells them out.
  for (Component c : {Component::Search, Component::Hash}) {
    auto& value = init.components[at(c)];
    if (!value || value->empty()) value = "*";
  }
  auto& pathname = init.components[at(Component::Pathname)];
  if (!pathname || pathname->empty() || *pathname == "/") pathname = "*";
  return create(init);
}

bool UrlPattern::matches(const url::Url& url) const {
  if (!compiled) return false;
  const auto& c = compiled->components;
  auto test = [&](Component component, std::string_view text) {
    const ComponentMatcher& matcher = c[at(component)];
    return matcher.any || matcher.match(text, nullptr);
  };
  if (!test(Component::Protocol, url.scheme)) return false;
  if (!test(Component::Username, url.username)) return false;
  if (!test(Component::Password, url.password)) return false;
  if (!test(Component::Hostname, url.host ? std::string_view(*url.host) : std::string_view())) return false;
  // Avoids allocating a string per match. A port has at most five digits, and the view carries its
  // length, so no terminator is needed.
  char port_buffer[8];
  std::string_view port;
  if (url.port) {
    const auto written = std::to_chars(port_buffer, port_buffer + sizeof port_buffer, *url.port);
    port = std::string_view(port_buffer, static_cast<std::size_t>(written.ptr - port_buffer));
  }
  if (!test(Component::Port, port)) return false;
  if (!test(Component::Pathname, url.path)) return false;
  if (!test(Component::Search, url.query ? std::string_view(*url.query) : std::string_view())) return false;
  return test(Component::Hash, url.fragment ? std::string_view(*url.fragment) : std::string_view());
}

// Matches the strings as given, without canonicalising them, and returns nothing as soon as one
// component fails. For hostname "*.example.com" and input "a.b.example.com" the capture is (0, 3),
// so group "0" is "a.b". Group names restart at "0" in each component.
std::optional<std::array<UrlPattern::ComponentMatch, kComponentCount>> UrlPattern::exec(
    const ComponentStrings& input) const {
  if (!compiled) return std::nullopt;
  std::array<ComponentMatch, kComponentCount> result;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    std::vector<std::pair<std::size_t, std::size_t>> captures;
    if (!compiled->components[i].match(input[i], &captures)) return std::nullopt;
    result[i].input = input[i];
    for (std::size_t g = 0; g < captures.size(); ++g) {
      result[i].groups.emplace_back(std::to_string(g),
                                    input[i].substr(captures[g].first, captures[g].second - captures[g].first));
    }
  }
  return result;
}

const std::string& UrlPattern::pattern_string(Component component) const {
  // Gives the returned reference something lasting to refer to when nothing is compiled. Otherwise
  // the reference lives only as long as the compiled data.
  static const std::string empty;
  if (!compiled) return empty;
  return compiled->components[at(component)].pattern_string;
}

// The order must follow the Component enum, since exec() pairs strings with matchers by index.
// Absent parts become empty strings, as in matches().
ComponentStrings components_of(const url::Url& url) {
  return {url.scheme,
          url.username,
          url.password,
          url.host.value_or(""),
          url.port ? std::to_string(*url.port) : std::string(),
          url.path,
          url.query.value_or(""),
          url.fragment.value_or("")};
}

Result<ComponentStrings> process_input(const PatternInit& init) {
  detail::InitComponents defaults;
  // The defaults are present but empty, unlike the absent ones create() passes, so gaps in match
  // input do not turn into wildcards.
  for (auto& d : defaults) d = std::string();
  auto processed = detail::process_init(init, detail::InitType::Url, defaults);
  if (!processed) return fail(processed.error());
  ComponentStrings result;
  for (std::size_t i = 0; i < kComponentCount; ++i) result[i] = std::move(processed->at(i)).value_or("");
  return result;
}

}  // namespace velko::urlpattern
