/*
 * Turns a URL string, optionally resolved against a base, into a record of serialised components,
 * and builds strings such as the href and origin back from that record. parse trims and repairs
 * the input, then hands it to a Parser, whose run method is a state machine over the bytes.
 * Compile-time tables tell the states which bytes end a run and which must be percent-encoded, so
 * plain stretches are copied whole. Components are written into url_ already encoded, with dot
 * segments resolved as each path segment closes, so the accessors only join strings. Host text is
 * the exception: its range of the input goes to detail::parse_host, and the result is stored.
 */
#include "url/url.hpp"

#include <array>
#include <cstddef>

#include "common/utf8.hpp"
#include "url/host.hpp"

namespace velko::url {
namespace {

// --- Percent-encode sets, as tables over ASCII; every byte above 0x7E is in all of them. ---
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

struct EncodeTable {
  std::array<bool, 128> ascii{};
};

// '%' is in none of these sets, so an escape already present in the input passes through unchanged
// and is not encoded twice.
constexpr EncodeTable make_table(EncodeSet set) {
  EncodeTable table;
  for (int c = 0; c < 0x20; ++c) table.ascii[static_cast<std::size_t>(c)] = true;
  table.ascii[0x7F] = true;
  auto add = [&table](std::string_view chars) {
    for (char c : chars) table.ascii[static_cast<std::size_t>(c)] = true;
  };
  switch (set) {
    case EncodeSet::C0Control: break;
    case EncodeSet::Fragment: add(" \"<>`"); break;
    case EncodeSet::Query: add(" \"#<>"); break;
    case EncodeSet::SpecialQuery: add(" \"#<>'"); break;
    case EncodeSet::Path: add(" \"#<>?`{}"); break;
    case EncodeSet::Userinfo: add(" \"#<>?`{}/:;=@[\\]^|"); break;
  }
  return table;
}

constexpr EncodeTable kC0Control = make_table(EncodeSet::C0Control);
constexpr EncodeTable kFragment = make_table(EncodeSet::Fragment);
constexpr EncodeTable kQuery = make_table(EncodeSet::Query);
constexpr EncodeTable kSpecialQuery = make_table(EncodeSet::SpecialQuery);
constexpr EncodeTable kPath = make_table(EncodeSet::Path);
constexpr EncodeTable kUserinfo = make_table(EncodeSet::Userinfo);

// Bytes that end a run the parser may copy unchanged: everything the state would encode, and
// its delimiters. Copying such runs whole is what keeps parsing of ordinary URLs cheap.
struct StopTable {
  std::array<bool, 256> stop{};
};

// A stop byte is not necessarily encoded. In a path '/' stops the run because the Path state must
// close the segment there, although kPath leaves it alone. Bytes from 0x80 up stop the run, and
// testing them first also keeps the index inside the 128-entry table.
constexpr StopTable make_stops(const EncodeTable& encoded, std::string_view delimiters) {
  StopTable table;
  for (int c = 0; c < 256; ++c) {
    table.stop[static_cast<std::size_t>(c)] = c >= 0x80 || encoded.ascii[static_cast<std::size_t>(c)];
  }
  for (char c : delimiters) table.stop[static_cast<unsigned char>(c)] = true;
  return table;
}

// The input is valid UTF-8 by the time bytes are encoded, so encoding each byte of a code point
// is the same as encoding the code point's UTF-8 form.
inline void append_encoded(std::string& out, char c, const EncodeTable& table) {
  auto byte = static_cast<unsigned char>(c);
  // The range test has to come first, because the table holds 128 entries. A two-byte character
  // such as C3 A9 goes through here twice and comes out as "%C3%A9".
  if (byte >= 0x80 || table.ascii[byte]) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  } else {
    out += c;
  }
}

// Unlike make_stops, this marks the delimiters alone. The authority and host states merely collect
// a range of the input, so bytes that need encoding must not interrupt them.
constexpr StopTable make_delimiters(std::string_view delimiters) {
  StopTable table;
  for (char c : delimiters) table.stop[static_cast<unsigned char>(c)] = true;
  return table;
}

constexpr StopTable kAuthorityStops = make_delimiters("@/?#");
constexpr StopTable kSpecialAuthorityStops = make_delimiters("@/?#\\");
constexpr StopTable kHostStops = make_delimiters(":/?#[]");
constexpr StopTable kSpecialHostStops = make_delimiters(":/?#\\[]");
constexpr StopTable kPathStops = make_stops(kPath, "/?#");
constexpr StopTable kSpecialPathStops = make_stops(kPath, "/?#\\");
constexpr StopTable kOpaquePathStops = make_stops(kC0Control, "?#");
constexpr StopTable kQueryStops = make_stops(kQuery, "#");
constexpr StopTable kSpecialQueryStops = make_stops(kSpecialQuery, "#");
constexpr StopTable kFragmentStops = make_stops(kFragment, "");

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr char ascii_lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Only `text` is folded, so `lower` has to be given in lower case or a letter in it will not
// match.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

// Segments are tested as written to the path, where an escaped dot is still "%2e" or "%2E", so the
// escaped spellings have to count as dots too.
bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
         equals_ignoring_case(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// The letter must be a whole segment: "C:/x", "C|" and "C:?q" match, while "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  char c = text[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// End of input is outside the byte range: at() widens through unsigned char, so a 0xFF byte reads
// as 255 and a zero byte as 0, and neither is mistaken for the end.
constexpr int kEof = -1;

// The basic URL parser without a state override (nothing here sets components of an existing
// URL). Buffers that the standard fills code point by code point are kept as ranges of the
// input, and path segments are written straight into the serialised path.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  Result<Url> run();

 private:
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size()
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
               : kEof;
  }
  std::string_view remaining() const {
    // When the pointer is at the end, next is size + 1 and substr would throw, hence the check.
    auto next = static_cast<std::size_t>(p_ + 1);
    return next <= in_.size() ? in_.substr(next) : std::string_view();
  }
  // Covers the bytes from buffer_start_ up to but excluding the current one, so a state that has
  // just met a delimiter gets the text before it.
  std::string_view buffer() const {
    return in_.substr(static_cast<std::size_t>(buffer_start_), static_cast<std::size_t>(p_ - buffer_start_));
  }
  void start_buffer_after(std::ptrdiff_t position) { buffer_start_ = position + 1; }

  // special_ caches a property of url_.scheme, so this has to run after each change of the scheme.
  // The File state sets both by hand instead.
  void set_scheme_special() { special_ = is_special_scheme(url_.scheme); }
  // Moves the pointer to just before the next byte that the current state acts on, for states
  // that only collect a buffer.
  void skip_to_next_of(const StopTable& stops) {
    // The current byte is passed over untested, so a state must deal with its own delimiters
    // before calling this.
    auto next = static_cast<std::size_t>(p_) + 1;
    while (next < in_.size() && !stops.stop[static_cast<unsigned char>(in_[next])]) ++next;
    p_ = static_cast<std::ptrdiff_t>(next) - 1;
  }
  // Appends the run of bytes from the current one that `stops` lets through unchanged, and
  // leaves the pointer on its last byte. Returns false when the current byte is not plain.
  bool copy_plain_run(std::string& out, const StopTable& stops) {
    auto i = static_cast<std::size_t>(p_);
    std::size_t end = i;
    while (end < in_.size() && !stops.stop[static_cast<unsigned char>(in_[end])]) ++end;
    if (end == i) return false;
    out.append(in_.data() + i, end - i);
    // Stopping on the last copied byte lets the loop's ++p_ land on the byte that ended the run.
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
    return true;
  }
  void shorten_path();
  void begin_segment();
  void end_segment(int c);
  void copy_base_authority();

  std::string_view in_;
  // Not owned, and null when there is no base. Relative and RelativeSlash use it without a check
  // because they are entered only after an earlier state has found a base.
  const Url* base_;
  Url url_;
  bool special_ = false;
  // Signed because a state may step back from the first byte to -1 before the loop increments it
  // again.
  std::ptrdiff_t p_ = 0;
  std::ptrdiff_t buffer_start_ = 0;
  // An offset into url_.path, not a pointer, so it survives the string reallocating as it grows.
  std::size_t segment_start_ = 0;
  // Tells the Path state whether to write a new '/' first. FileHost uses it to hand over a segment
  // it has already begun.
  bool segment_open_ = false;
};

// Drops the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty. A file path
// that is just a drive, such as "/C:", stays whole, so ".." cannot climb above the drive.
void Parser::shorten_path() {
  std::string& path = url_.path;
  if (url_.scheme == "file" && !path.empty() && path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  std::size_t last = path.rfind('/');
  if (last != std::string::npos) path.resize(last);
}

void Parser::begin_segment() {
  url_.path += '/';
  segment_start_ = url_.path.size();
  segment_open_ = true;
}

// The end of a path segment: dot segments are resolved and the Windows drive letter quirk of
// file URLs applied.
void Parser::end_segment(int c) {
  segment_open_ = false;
  std::string& path = url_.path;
  std::string_view segment = std::string_view(path).substr(segment_start_);
  // With a slash, the next segment brings its own '/'. Without one, the path has to end in '/'
  // after a dot segment. So "/a/b/../c" gives "/a/c", while "/a/b/.." gives "/a/".
  const bool slash = c == '/' || (special_ && c == '\\');
  if (is_double_dot(segment)) {
    // Cutting at segment_start_ - 1 removes the ".." and the slash before it, so that shorten_path
    // then removes the real parent segment.
    path.resize(segment_start_ - 1);
    shorten_path();
    if (!slash) path += '/';
  } else if (is_single_dot(segment)) {
    path.resize(segment_start_ - 1);
    if (!slash) path += '/';
  } else if (url_.scheme == "file" && segment_start_ == 1 && is_windows_drive_letter(segment)) {
    path[segment_start_ + 1] = ':';
  }
}

void Parser::copy_base_authority() {
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
}

Result<Url> Parser::run() {
  State state = State::SchemeStart;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  std::uint32_t port = 0;
  std::string scheme_buffer;

  for (;; ++p_) {
    const int c = at(p_);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          scheme_buffer += ascii_lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p_;
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          scheme_buffer += ascii_lower(c);
        } else if (c == ':') {
          url_.scheme = std::move(scheme_buffer);
          set_scheme_special();
          if (url_.scheme == "file") {
            state = State::File;
          } else if (special_ && base_ && base_->scheme == url_.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::PathOrAuthority;
            ++p_;
          } else {
            url_.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          scheme_buffer.clear();
          state = State::NoScheme;
          // What looked like a scheme was not one, as in "a/b", so reading restarts at the first
          // byte after the loop's increment.
          p_ = -1;
        }
        break;

      case State::NoScheme:
        // A base with an opaque path has no segments to resolve against, so the only reference it
        // accepts is a fragment.
        if (!base_ || (base_->opaque_path && c != '#')) {
          return fail("missing-scheme-non-relative-URL");
        }
        if (base_->opaque_path && c == '#') {
          url_.scheme = base_->scheme;
          set_scheme_special();
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          // An engaged but empty optional records that the '#' was present, and href writes it
          // back. Queries are treated the same way.
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (base_->scheme != "file") {
          state = State::Relative;
          --p_;
        } else {
          state = State::File;
          --p_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state = State::Relative;
          --p_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          start_buffer_after(p_);
        } else {
          state = State::Path;
          --p_;
        }
        break;

      case State::Relative:
        url_.scheme = base_->scheme;
        set_scheme_special();
        if (c == '/' || (special_ && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          // Everything up to the query is inherited first and then cut back according to the byte.
          // An empty reference keeps the base's path and query but not its fragment. "c" against
          // "/a/b" drops the query, shortens the path to "/a" and yields "/a/c".
          copy_base_authority();
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            shorten_path();
            state = State::Path;
            --p_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
          start_buffer_after(p_);
        } else {
          copy_base_authority();
          state = State::Path;
          --p_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Both branches lead to the same state, which skips any further slashes and backslashes,
        // so "http:/h" and "http:h" also reach the host h when there is no base.
        if (c == '/' && remaining().starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p_;
          // The pointer has already stepped back, so the buffer begins at the current byte itself,
          // not after it.
          start_buffer_after(p_);
        }
        break;

      case State::Authority:
        if (c == '@') {
          std::string& first = password_token_seen ? url_.password : url_.username;
          // Another '@' means the earlier one belonged to the credentials. For "a@b@h" the
          // username is first "a" and then "a%40b", leaving h as the host.
          if (at_sign_seen) first += "%40";
          at_sign_seen = true;
          for (char b : buffer()) {
            // The first ':' splits username from password and is dropped. Later ones go into the
            // password as "%3A", because password_token_seen stays set across '@' signs.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password : url_.username, b, kUserinfo);
          }
          start_buffer_after(p_);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (at_sign_seen && buffer().empty()) return fail("host-missing");
          // No further '@' can follow in the authority, so the text after the last one is read
          // again from its start, this time as host and port.
          p_ = buffer_start_ - 1;
          state = State::Host;
          start_buffer_after(p_);
        } else {
          skip_to_next_of(special_ ? kSpecialAuthorityStops : kAuthorityStops);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer().empty()) return fail("host-missing");
          auto host = detail::parse_host(buffer(), !special_);
          if (!host) return fail(std::move(host).error());
          url_.host = std::move(host.value());
          state = State::Port;
          port = 0;
          start_buffer_after(p_);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (special_ && buffer().empty()) return fail("host-missing");
          auto host = detail::parse_host(buffer(), !special_);
          if (!host) return fail(std::move(host).error());
          url_.host = std::move(host.value());
          state = State::PathStart;
          --p_;
        } else {
          // Colons inside brackets belong to an IPv6 address. In "[::1]:80" the flag is cleared at
          // ']', so the next ':' ends the host.
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          skip_to_next_of(special_ ? kSpecialHostStops : kHostStops);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          // Saturate: anything past 65535 fails, however many digits follow.
          port = port * 10 + static_cast<std::uint32_t>(c - '0');
          // Clamping to 65536 keeps the value recognisably too large while the next step reaches
          // at most 655369, so the arithmetic cannot wrap.
          if (port > 65536) port = 65536;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (!buffer().empty()) {
            if (port > 65535) return fail("port-out-of-range");
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
          }
          state = State::PathStart;
          --p_;
        } else {
          return fail("port-invalid");
        }
        break;

      case State::File:
        url_.scheme = "file";
        special_ = true;
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // A reference such as "C:/x" names its own drive, so the base path is discarded
            // entirely and not just shortened.
            if (!starts_with_windows_drive_letter(in_.substr(static_cast<std::size_t>(p_)))) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state = State::Path;
            --p_;
          }
        } else {
          state = State::Path;
          --p_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          start_buffer_after(p_);
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            // p_ may equal the input size here, for which substr returns an empty view.
            if (!starts_with_windows_drive_letter(in_.substr(static_cast<std::size_t>(p_)))) {
              std::string_view base_path = base_->path;
              std::size_t end = base_path.find('/', 1);
              std::string_view first = base_path.empty() ? std::string_view() : base_path.substr(0, end);  // "/C:"
              if (first.size() > 1 && is_normalized_windows_drive_letter(first.substr(1))) {
                url_.path += first;
              }
            }
          }
          state = State::Path;
          --p_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          const std::string_view host_text =
              in_.substr(static_cast<std::size_t>(buffer_start_), static_cast<std::size_t>(p_ + 1 - buffer_start_));
          if (is_windows_drive_letter(host_text)) {
            // The drive letter is the first path segment, not a host.
            begin_segment();
            url_.path += host_text;
            state = State::Path;
          } else if (host_text.empty()) {
            url_.host.emplace();
            state = State::PathStart;
          } else {
            auto host = detail::parse_host(host_text, false);
            if (!host) return fail(std::move(host).error());
            if (host.value() == "localhost") host.value().clear();
            url_.host = std::move(host.value());
            state = State::PathStart;
          }
        }
        break;

      case State::PathStart:
        if (special_) {
          state = State::Path;
          // A slash is consumed here because begin_segment writes one itself. Any other byte, or
          // the end, is passed on, so a special URL has at least "/" as its path. A non-special
          // one may keep an empty path.
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p_;
        }
        break;

      case State::Path:
        // After a '/', the next pass opens a new segment even at the end of input, which preserves
        // the trailing slash of "/a/".
        if (!segment_open_) begin_segment();
        if (c != kEof && copy_plain_run(url_.path, special_ ? kSpecialPathStops : kPathStops)) break;
        if (c == kEof || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
          end_segment(c);
          if (c == '?') {
            url_.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          append_encoded(url_.path, static_cast<char>(c), kPath);
        }
        break;

      case State::OpaquePath:
        if (c != kEof && copy_plain_run(url_.path, kOpaquePathStops)) break;
        if (c == '?') {
          url_.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          append_encoded(url_.path, static_cast<char>(c), kC0Control);
        }
        break;

      case State::Query:
        if (c != kEof && copy_plain_run(*url_.query, special_ ? kSpecialQueryStops : kQueryStops)) break;
        if (c == '#') {
          url_.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          append_encoded(*url_.query, static_cast<char>(c), special_ ? kSpecialQuery : kQuery);
        }
        break;

      case State::Fragment:
        if (c != kEof && !copy_plain_run(*url_.fragment, kFragmentStops)) {
          append_encoded(*url_.fragment, static_cast<char>(c), kFragment);
        }
        break;
    }
    // The cast keeps the comparison signed. A p_ of -1, left by a rewind to the start, would
    // otherwise convert to a huge unsigned value and end the loop.
    if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
  }
  // The result is moved out of the parser, so run is good for one call per object.
  return std::move(url_);
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The caller must make sure that the host is set, since it is dereferenced unchecked.
void append_host_and_port(std::string& out, const Url& url) {
  out += *url.host;
  if (url.port) {
    out += ':';
    out += std::to_string(*url.port);
  }
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
  std::string out;
  // The extra 16 covers the separators and the port. With a host these need at most 13 characters:
  // ':', "//", ':', '@', ':', five digits, '?' and '#'.
  out.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) + path.size() +
              (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + 16);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    append_host_and_port(out, *this);
  } else if (!opaque_path && path.starts_with("//")) {
    // Without this the first empty segment would read back as an authority.
    out += "/.";
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL carries the origin of the URL in its path, when that is an http(s) URL.
    auto inner = parse(path);
    // The scheme check also limits the recursion to one level, since an inner blob URL yields
    // "null".
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::string out = scheme;
    out += "://";
    append_host_and_port(out, *this);
    return out;
  }
  return "null";  // file URLs and non-special schemes have opaque origins
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_and_port() const {
  if (!host) return {};
  std::string out;
  append_host_and_port(out, *this);
  return out;
}

std::string Url::hostname() const { return host.value_or(""); }
std::string Url::port_string() const { return port ? std::to_string(*port) : std::string(); }
// A missing and an empty query both give an empty string here, though href still tells "/?" from
// "/". hash does the same for fragments.
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }
std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : std::string(); }

Result<Url> parse(std::string_view input, const Url* base) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);

  // One pass finds out whether the input needs a cleaned copy at all, which ordinary URLs
  // do not.
  bool has_tab_or_newline = false, has_non_ascii = false;
  for (char c : input) {
    auto byte = static_cast<unsigned char>(c);
    has_tab_or_newline |= is_tab_or_newline(c);
    has_non_ascii |= byte >= 0x80;
  }
  // Declared outside the branches because input may become a view of it, and the parser reads that
  // view until run returns.
  std::string cleaned;
  if (has_tab_or_newline) {
    cleaned.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline(c)) cleaned += c;
    }
    input = cleaned;
  }
  // Checked after tabs and newlines are gone, because removing them can join bytes into a
  // different sequence. The parser encodes byte by byte and relies on valid UTF-8.
  if (has_non_ascii && !is_valid_utf8(input)) {
    cleaned = utf8_lossy(input);
    input = cleaned;
  }
  return Parser(input, base).run();
}

}  // namespace velko::url
