/*
 * Parses JSON text in one forward pass, keeping the open containers on an explicit stack.
 * read_document drives the loop: it closes containers, checks commas and keys, makes the slot for
 * the next value and hands it to read_value, which fills in a scalar or pushes a container. The
 * reading methods share one cursor, and a failure in one of them ends the whole parse, so a
 * half-filled value never gets out.
 */
#include "host/channel_json.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/utf8.hpp"
#include "host/c_number.hpp"

namespace velko::host {
namespace {

using nlohmann::json;

// What a byte may be inside a string, before any escape is decoded.
enum class ByteClass : std::uint8_t { kPlain, kEnd, kControl, kMultiByte };

// Bytes not set here keep the zero value, kPlain. The backslash shares kEnd with the quote because
// both stop the plain scan; read_string then tells them apart.
constexpr std::array<ByteClass, 256> make_string_classes() {
  std::array<ByteClass, 256> table{};
  for (int i = 0; i < 0x20; ++i) table[i] = ByteClass::kControl;
  table['"'] = ByteClass::kEnd;
  table['\\'] = ByteClass::kEnd;
  for (int i = 0x80; i < 0x100; ++i) table[i] = ByteClass::kMultiByte;
  return table;
}
constexpr std::array<ByteClass, 256> kStringClasses = make_string_classes();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks nothing itself: read_escape passes neither half of a surrogate pair alone nor a value
// above 0x10FFFF. As an example, 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// strtod in the "C" locale, for the rare number from_chars reports as out of range: it tells
// overflow (refused) from underflow (a signed zero) the way the reference parser sees them.
std::optional<double> strtod_c_locale(std::string_view token) {
  // The copy supplies the terminating NUL that strtod needs and a view does not promise.
  const std::optional<double> parsed = strtod_in_c_locale(std::string(token));
  if (!parsed) return std::nullopt;
  const double value = *parsed;
  if (value == std::numeric_limits<double>::infinity() || value == -std::numeric_limits<double>::infinity()) {
    return std::nullopt;
  }
  return value;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<json> read_document();

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool consume(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Looks only at the word itself. In "truex" the word matches, and read_document then refuses the
  // x, which is neither a comma, a bracket nor the end.
  bool read_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }
  bool read_string(std::string& out);
  bool read_escape(const char*& q, const char* stop, std::string& out);
  bool read_hex4(const char*& q, const char* stop, std::uint32_t& value);
  bool read_number(json& out);
  // Reads a scalar into `slot`, or opens a container there and pushes it.
  bool read_value(json& slot);

  const char* p_;
  const char* end_;
  // The containers still open, outermost first. An array grows only while it is the innermost one,
  // when no pointer to its elements is on the stack, so its reallocation leaves no stale pointer
  // here.
  std::vector<json*> open_;
};

// Moves `q` only on success. For "20AC" the value grows as 0x2, 0x20, 0x20A, 0x20AC.
bool Reader::read_hex4(const char*& q, const char* stop, std::uint32_t& value) {
  if (stop - q < 4) return false;
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(q[i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  q += 4;
  return true;
}

// `q` is just past the backslash.
bool Reader::read_escape(const char*& q, const char* stop, std::string& out) {
  if (q == stop) return false;
  switch (*q++) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return false;
  }
  std::uint32_t cp = 0;
  if (!read_hex4(q, stop, cp)) return false;
  // A low surrogate with no high one before it stands for no character.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (stop - q < 2 || q[0] != '\\' || q[1] != 'u') return false;
    q += 2;
    if (!read_hex4(q, stop, low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, cp);
  return true;
}

// `p_` is on the opening quote.
bool Reader::read_string(std::string& out) {
  ++p_;
  // First the extent, checking raw bytes on the way; escapes are only stepped over here.
  const char* const begin = p_;
  const auto* q = reinterpret_cast<const unsigned char*>(p_);
  const auto* const end = reinterpret_cast<const unsigned char*>(end_);
  bool has_escape = false;
  for (;;) {
    while (q != end && kStringClasses[*q] == ByteClass::kPlain) ++q;
    if (q == end) return false;
    switch (kStringClasses[*q]) {
      case ByteClass::kControl: return false;
      case ByteClass::kMultiByte: {
        // A valid sequence is stepped over whole, so its continuation bytes are not classed one by
        // one.
        const std::string_view rest(reinterpret_cast<const char*>(q), static_cast<std::size_t>(end - q));
        const Utf8Sequence sequence = read_utf8_sequence(rest, 0);
        if (!sequence.valid) return false;
        q += sequence.length;
        continue;
      }
      default: break;
    }
    if (*q == '"') break;
    has_escape = true;
    // The escaped byte cannot end the string; read_escape judges it.
    if (end - q < 2) return false;
    q += 2;
  }
  const char* const stop = reinterpret_cast<const char*>(q);
  p_ = stop + 1;
  const auto length = static_cast<std::size_t>(stop - begin);
  if (!has_escape) {
    out.assign(begin, length);
    return true;
  }
  out.reserve(length);
  const char* run = begin;
  while (run != stop) {
    // Each backslash found here starts an escape: read_escape has moved `run` past the previous
    // one, and no byte of a multi-byte UTF-8 sequence equals a backslash.
    const auto* backslash = static_cast<const char*>(std::memchr(run, '\\', static_cast<std::size_t>(stop - run)));
    if (backslash == nullptr) {
      out.append(run, static_cast<std::size_t>(stop - run));
      break;
    }
    out.append(run, static_cast<std::size_t>(backslash - run));
    run = backslash + 1;
    if (!read_escape(run, stop, out)) return false;
  }
  return true;
}

// Checks the grammar by hand first, as from_chars alone would take forms JSON forbids, such as
// "1." or "01". The value then comes from the digits gathered on the way or, for a fraction, an
// exponent or a huge integer, from a second look at the same bytes.
bool Reader::read_number(json& out) {
  const char* const start = p_;
  const bool negative = consume('-');
  auto is_digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
  if (!is_digit()) return false;
  // Integer digits with overflow tracking; a value past the integer types becomes a double.
  std::uint64_t magnitude = 0;
  bool overflow = false;
  // A leading zero stands alone: "012" ends here after the 0, and read_document refuses what
  // follows.
  if (*p_ == '0') {
    ++p_;
  } else {
    while (is_digit()) {
      const auto digit = static_cast<std::uint64_t>(*p_ - '0');
      // Tests before multiplying. At the last digit of 18446744073709551616 the limit is
      // 1844674407370955160 and the magnitude 1844674407370955161, so the flag is set. The wrapped
      // magnitude is not used after that.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      magnitude = magnitude * 10 + digit;
      ++p_;
    }
  }
  bool integral = true;
  if (consume('.')) {
    integral = false;
    if (!is_digit()) return false;
    while (is_digit()) ++p_;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    integral = false;
    ++p_;
    if (!consume('+')) consume('-');
    if (!is_digit()) return false;
    while (is_digit()) ++p_;
  }
  if (integral && !overflow) {
    constexpr auto kMostNegative = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
    if (!negative) {
      out = static_cast<std::uint64_t>(magnitude);
      return true;
    }
    if (magnitude <= kMostNegative) {
      // The magnitude 2^63 has no positive int64_t to negate, so the minimum is named directly.
      // One further, -9223372036854775809, falls through to the double below.
      out =
          magnitude == kMostNegative ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
      return true;
    }
  }
  double value = 0;
  const auto [rest, error] = std::from_chars(start, p_, value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    const auto fallback = strtod_c_locale(std::string_view(start, static_cast<std::size_t>(p_ - start)));
    if (!fallback) return false;
    value = *fallback;
  } else if (error != std::errc{} || rest != p_) {
    return false;
  }
  out = value;
  return true;
}

bool Reader::read_value(json& slot) {
  if (p_ == end_) return false;
  switch (*p_) {
    case '{':
    case '[':
      // Tested before the push, so the stack never holds more than kMaxJsonDepth containers.
      if (open_.size() >= kMaxJsonDepth) return false;
      slot = *p_ == '{' ? json(json::value_t::object) : json(json::value_t::array);
      ++p_;
      open_.push_back(&slot);
      return true;
    case '"': {
      // The string is made in place first, so that read_string writes into the final value and no
      // second copy is needed.
      slot = json(json::value_t::string);
      return read_string(slot.get_ref<std::string&>());
    }
    case 't': slot = true; return read_literal("true");
    case 'f': slot = false; return read_literal("false");
    case 'n': slot = nullptr; return read_literal("null");
    default: return read_number(slot);
  }
}

std::optional<json> Reader::read_document() {
  // A byte order mark is skipped only as the very first bytes, as the reference parser does.
  if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  json root;
  skip_space();
  if (!read_value(root)) return std::nullopt;
  // Each turn is positioned just after a value or just after an opening bracket.
  bool just_opened = !open_.empty();
  while (!open_.empty()) {
    json& container = *open_.back();
    const bool is_object = container.is_object();
    skip_space();
    if (consume(is_object ? '}' : ']')) {
      // The closed container now counts as a finished value of its parent, which must go on with a
      // comma or its own closing bracket.
      open_.pop_back();
      just_opened = false;
      continue;
    }
    // A trailing comma fails further on: in "[1,]" the comma is taken, then read_value finds the
    // bracket where a number should start. In an object the missing quote of a key stops it.
    if (!just_opened && !consume(',')) return std::nullopt;
    if (!just_opened) skip_space();
    just_opened = false;
    json* slot = nullptr;
    if (is_object) {
      if (p_ == end_ || *p_ != '"') return std::nullopt;
      std::string key;
      if (!read_string(key)) return std::nullopt;
      skip_space();
      if (!consume(':')) return std::nullopt;
      skip_space();
      // A repeated key takes the later value, as the reference parser does.
      slot = &container.get_ref<json::object_t&>()[std::move(key)];
      *slot = nullptr;
    } else {
      auto& array = container.get_ref<json::array_t&>();
      array.emplace_back();
      slot = &array.back();
    }
    // A deeper stack after read_value means that the value was a container just opened, which may
    // close at once or take its first element without a comma.
    const std::size_t depth = open_.size();
    if (!read_value(*slot)) return std::nullopt;
    just_opened = open_.size() > depth;
  }
  skip_space();
  if (p_ != end_) return std::nullopt;
  return root;
}

}  // namespace

std::optional<json> parse_json(std::string_view text) {
  Reader reader(text);
  return reader.read_document();
}

}  // namespace velko::host
