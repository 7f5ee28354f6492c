#include "urlpattern/canonicalize.hpp"

#include <array>
#include <initializer_list>

#include "url/host.hpp"
#include "url/url.hpp"

namespace velko::urlpattern::detail {
namespace {

// A scheme that no special rule applies to, with a host, so that the parser treats the text
// as a plain path, query or fragment of a URL that has no special scheme (as the standard's
// empty dummy URL has none).
constexpr std::string_view kDummyPrefix = "x-pattern-dummy://h";

constexpr char kHex[] = "0123456789ABCDEF";

void append_percent_encoded(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Prepares text for a full parse so that it yields what the state-override parse of the
// standard yields: tabs and newlines are dropped (the parser drops them too), and the
// characters a full parse would treat as delimiters or strip at the ends are encoded up front,
// exactly as the state-override parse encodes them.
std::string prepare(std::string_view value, bool encode_space, std::string_view delimiters) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_tab_or_newline(ch)) continue;
    if (c < 0x20 || (encode_space && c == ' ') || delimiters.find(ch) != std::string_view::npos) {
      append_percent_encoded(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

Error malformed(std::string_view what, std::string_view value) {
  return fail("malformed pattern: " + std::string(what) + " \"" + std::string(value) + "\"");
}

bool in_userinfo_set(unsigned char c) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '/':
    case ':':
    case ';':
    case '=':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

std::string encode_userinfo(std::string_view value) {
  std::string out;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_userinfo_set(c)) {
      append_percent_encoded(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool has(const PatternInit& init, Component c) { return init.components[static_cast<std::size_t>(c)].has_value(); }
const std::string& get(const PatternInit& init, Component c) { return *init.components[static_cast<std::size_t>(c)]; }

std::string process_base_string(std::string_view value, InitType type) {
  if (type != InitType::Pattern) return std::string(value);
  return escape_pattern_string(value);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

std::optional<std::uint16_t> special_default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(std::string(value) + "://dummy.test");
  if (!parsed) return malformed("protocol", value);
  return std::move(parsed->scheme);
}

Result<std::string> canonicalize_username(std::string_view value) { return encode_userinfo(value); }
Result<std::string> canonicalize_password(std::string_view value) { return encode_userinfo(value); }

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  std::string buffer;
  bool inside_brackets = false;
  for (char c : value) {
    if (is_tab_or_newline(c)) continue;
    // The standard parses the hostname with a state override, which ends the host at the first
    // path, query or fragment delimiter and refuses a port.
    if (c == '/' || c == '?' || c == '#') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    if (c == ':' && !inside_brackets) return malformed("hostname", value);
    buffer += c;
  }
  if (buffer.empty()) return std::string();
  // An IPv6 address in brackets is left to the URL parser's own address parser.
  const bool ipv6 = buffer.size() > 2 && buffer.front() == '[' && buffer.back() == ']';
  for (char c : ipv6 ? std::string_view(buffer).substr(1, buffer.size() - 2) : std::string_view(buffer)) {
    if (is_forbidden_host_code_point(c) && !(ipv6 && c == ':')) return malformed("hostname", value);
  }
  // Read as the host of an https URL, so that the text is lower-cased and mapped like every
  // host the matcher will meet.
  auto special = url::parse("https://" + buffer + "/");
  if (special && special->host) return std::move(*special->host);
  // Hosts the URL parser cannot map are refused as unsupported rather than as malformed.
  if (!special && special.error() == url::detail::kUnsupportedDomain) {
    return fail(std::string(kUnsupportedPrefix) + "international domain name \"" + std::string(value) +
                "\" in the hostname");
  }
  // '%' is allowed in the host of a URL without a special scheme, and the standard keeps it.
  if (buffer.find('%') != std::string::npos) {
    auto opaque = url::parse(std::string("x-pattern-dummy://") + buffer + "/");
    if (opaque && opaque->host) return std::move(*opaque->host);
  }
  return malformed("hostname", value);
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return malformed("IPv6 hostname", value);
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  std::string digits;
  for (char c : value) {
    if (is_tab_or_newline(c)) continue;
    if (c < '0' || c > '9') break;  // the state-override parse stops at the first non-digit
    digits += c;
  }
  if (digits.empty()) return malformed("port", value);
  std::uint32_t port = 0;
  for (char c : digits) {
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return malformed("port", value);
  }
  if (protocol) {
    if (auto default_port = special_default_port(*protocol); default_port && *default_port == port) {
      return std::string();
    }
  }
  return std::to_string(port);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  // Pieces of a pathname are canonicalised on their own; the "/-" keeps the parser from
  // adding a slash or folding a leading dot segment into the fake one.
  std::string input(kDummyPrefix);
  if (!leading_slash) input += "/-";
  input += prepare(value, true, "?#");
  auto parsed = url::parse(input);
  if (!parsed || parsed->opaque_path) return malformed("pathname", value);
  std::string result = std::move(parsed->path);
  if (!leading_slash) result.erase(0, 2);
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  std::string body = prepare(value, false, "");
  // A full parse strips trailing spaces that the state-override parse keeps in the path.
  std::string trailing;
  if (body.find_first_of("?#") == std::string::npos) {
    while (!body.empty() && body.back() == ' ') {
      body.pop_back();
      trailing += ' ';
    }
  }
  auto parsed = url::parse("x-pattern-dummy:-" + body);
  if (!parsed || !parsed->opaque_path || parsed->path.empty()) return malformed("opaque pathname", value);
  return parsed->path.substr(1) + trailing;
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(std::string(kDummyPrefix) + "/?" + prepare(value, true, "#"));
  if (!parsed) return malformed("search", value);
  return parsed->query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = url::parse(std::string(kDummyPrefix) + "/#" + prepare(value, true, ""));
  if (!parsed) return malformed("hash", value);
  return parsed->fragment.value_or("");
}

Result<InitComponents> process_init(const PatternInit& init, InitType type, const InitComponents& defaults) {
  using C = Component;
  InitComponents result = defaults;
  auto set = [&](C c, std::string value) { result[static_cast<std::size_t>(c)] = std::move(value); };
  auto given = [&](std::initializer_list<C> list) {
    for (C c : list) {
      if (has(init, c)) return true;
    }
    return false;
  };

  std::optional<url::Url> base;
  if (init.base_url) {
    auto parsed = url::parse(*init.base_url);
    if (!parsed) return fail("bad base URL \"" + *init.base_url + "\": " + parsed.error());
    base = std::move(*parsed);
    if (!has(init, C::Protocol)) set(C::Protocol, process_base_string(base->scheme, type));
    if (type != InitType::Pattern && !given({C::Protocol, C::Hostname, C::Port, C::Username})) {
      set(C::Username, process_base_string(base->username, type));
    }
    if (type != InitType::Pattern && !given({C::Protocol, C::Hostname, C::Port, C::Username, C::Password})) {
      set(C::Password, process_base_string(base->password, type));
    }
    if (!given({C::Protocol, C::Hostname})) set(C::Hostname, process_base_string(base->host.value_or(""), type));
    if (!given({C::Protocol, C::Hostname, C::Port})) {
      set(C::Port, base->port ? std::to_string(*base->port) : std::string());
    }
    if (!given({C::Protocol, C::Hostname, C::Port, C::Pathname})) {
      set(C::Pathname, process_base_string(base->path, type));
    }
    if (!given({C::Protocol, C::Hostname, C::Port, C::Pathname, C::Search})) {
      set(C::Search, process_base_string(base->query.value_or(""), type));
    }
    if (!given({C::Protocol, C::Hostname, C::Port, C::Pathname, C::Search, C::Hash})) {
      set(C::Hash, process_base_string(base->fragment.value_or(""), type));
    }
  }

  auto canonical = [&](C c, std::string value, Result<std::string> (*callback)(std::string_view)) -> Status {
    if (type == InitType::Pattern) {
      set(c, std::move(value));
      return ok();
    }
    auto canonicalised = callback(value);
    if (!canonicalised) return fail(canonicalised.error());
    set(c, std::move(*canonicalised));
    return ok();
  };

  if (has(init, C::Protocol)) {
    std::string value = get(init, C::Protocol);
    if (!value.empty() && value.back() == ':') value.pop_back();
    if (auto s = canonical(C::Protocol, std::move(value), canonicalize_protocol); !s) return fail(s.error());
  }
  if (has(init, C::Username)) {
    if (auto s = canonical(C::Username, get(init, C::Username), canonicalize_username); !s) return fail(s.error());
  }
  if (has(init, C::Password)) {
    if (auto s = canonical(C::Password, get(init, C::Password), canonicalize_password); !s) return fail(s.error());
  }
  if (has(init, C::Hostname)) {
    if (auto s = canonical(C::Hostname, get(init, C::Hostname), canonicalize_hostname); !s) return fail(s.error());
  }
  const std::string protocol = result[static_cast<std::size_t>(C::Protocol)].value_or("");
  if (has(init, C::Port)) {
    if (type == InitType::Pattern) {
      set(C::Port, get(init, C::Port));
    } else {
      auto port = canonicalize_port(get(init, C::Port), protocol);
      if (!port) return fail(port.error());
      set(C::Port, std::move(*port));
    }
  }
  if (has(init, C::Pathname)) {
    std::string pathname = get(init, C::Pathname);
    // A relative pathname resolves against the base URL's path, as a relative URL would.
    if (base && !base->opaque_path && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_string(base->path, type);
      if (const auto slash = base_path.rfind('/'); slash != std::string::npos) {
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    if (type == InitType::Pattern) {
      set(C::Pathname, std::move(pathname));
    } else {
      auto canonicalised = (is_special_scheme(protocol) || protocol.empty()) ? canonicalize_pathname(pathname)
                                                                             : canonicalize_opaque_pathname(pathname);
      if (!canonicalised) return fail(canonicalised.error());
      set(C::Pathname, std::move(*canonicalised));
    }
  }
  if (has(init, C::Search)) {
    std::string value = get(init, C::Search);
    if (!value.empty() && value.front() == '?') value.erase(0, 1);
    if (auto s = canonical(C::Search, std::move(value), canonicalize_search); !s) return fail(s.error());
  }
  if (has(init, C::Hash)) {
    std::string value = get(init, C::Hash);
    if (!value.empty() && value.front() == '#') value.erase(0, 1);
    if (auto s = canonical(C::Hash, std::move(value), canonicalize_hash); !s) return fail(s.error());
  }
  return result;
}

}  // namespace velko::urlpattern::detail
