/*
 * Turns the host part of a URL into its canonical text or a named failure. A bracketed host goes
 * through the IPv6 parser and serialiser, and an opaque one is only checked and percent-encoded.
 * Any other host is percent-decoded, converted to an ASCII domain label by label with Punycode,
 * checked for forbidden characters, and then read as IPv4 if its last label looks like a number.
 * That order matters, since decoding and lower-casing can produce characters and numbers the raw
 * input did not show. A domain that cannot be judged without mapping tables fails with
 * kUnsupportedDomain, apart from those that are definitely invalid.
 */
#include "url/host.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace velko::url::detail {
namespace {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with is_ascii_hex_digit; anything else gives a
// meaningless number.
constexpr int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The explicit length keeps the leading NUL, which would otherwise end the string at once.
constexpr std::string_view kForbiddenHostCodePoints("\0\t\n\r #/:<>?@[\\]^|", 17);

// Built at compile time and indexed by unsigned byte. The domain variant adds the remaining C0
// controls, '%' and DEL, so a '%' left after decoding makes a domain fail while an opaque host may
// keep it.
constexpr std::array<bool, 256> make_forbidden_table(bool domain) {
  std::array<bool, 256> table{};
  for (char c : kForbiddenHostCodePoints) table[static_cast<unsigned char>(c)] = true;
  if (domain) {
    for (int c = 0; c <= 0x1F; ++c) table[static_cast<std::size_t>(c)] = true;
    table['%'] = true;
    table[0x7F] = true;
  }
  return table;
}
constexpr std::array<bool, 256> kForbiddenHost = make_forbidden_table(false);
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden_table(true);

constexpr bool is_forbidden_host_code_point(unsigned char c) { return kForbiddenHost[c]; }
constexpr bool is_forbidden_domain_code_point(unsigned char c) { return kForbiddenDomain[c]; }

void append_percent_encoded(std::string& out, unsigned char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Decodes once and leaves an incomplete or non-hex escape as it stands: "%41%4" becomes "A%4", and
// "%2541" becomes "%41".
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

// --- Which non-ASCII code points are read without the mapping tables ---
//
// A domain label is turned into ASCII by mapping every code point (case folding, compatibility
// forms, ignored characters), normalising, and checking joiner and bidirectional rules; all of
// that needs tables we do not carry. We read only code points for which every one of those
// steps is the identity in every table version a webview may ship: letters of caseless scripts
// encoded since the earliest versions, that have no compatibility mapping, do not combine under
// normalisation, are not combining marks and are strongly left-to-right. Any other non-ASCII
// code point is refused with kUnsupportedDomain, so at worst a host the webview would load is
// refused, and never read differently.
constexpr bool is_table_free(char32_t cp) {
  // The ends of the ranges matter: Hiragana stops before the combining sound marks U+3099 and
  // U+309A, and Katakana before the middle dot U+30FB and the long-vowel mark U+30FC.
  return (cp >= 0x4E00 && cp <= 0x9FA5)      // CJK unified ideographs (the original block)
         || (cp >= 0x3041 && cp <= 0x3094)   // Hiragana letters
         || (cp >= 0x30A1 && cp <= 0x30FA)   // Katakana letters
         || (cp >= 0xAC00 && cp <= 0xD7A3);  // precomposed Hangul syllables
}

// Code points that are disallowed in domains under every table version: C1 controls,
// noncharacters, private use and the replacement character. Their presence is a definite
// failure whatever the rest of the domain maps to.
constexpr bool is_always_disallowed(char32_t cp) {
  // The mask finds the last two code points of every plane, for example U+FFFE and U+1FFFF.
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE ||
         (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000 || cp == 0xFFFD;
}

bool starts_with_xn(std::u32string_view label) {
  return label.size() >= 4 && label[0] == U'x' && label[1] == U'n' && label[2] == U'-' && label[3] == U'-';
}

bool is_all_ascii(std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; });
}

// Punycode takes time quadratic in the label's length. Real labels are at most 63 bytes long;
// labels of more than kMaxPunycodeLabel code points are refused rather than converted, as
// unsupported since no table rule is involved. An encoded label takes at most 7 digits per code
// point, so the bound on "xn--" labels lets every accepted label's own encoding back in.
constexpr std::size_t kMaxPunycodeLabel = 4096;
constexpr std::size_t kMaxEncodedLabel = 8 * kMaxPunycodeLabel;

enum class Decoded { Ok, Invalid, TooLong };
// Declared here because labels_to_ascii needs it before its definition. max_length counts decoded
// code points; on any result but Ok, `out` may hold a partial label.
Decoded punycode_decode_bounded(std::string_view input, std::size_t max_length, std::u32string& out);

// Labels of a lower-cased domain whose code points are all ASCII or table-free.
Result<std::string> labels_to_ascii(std::u32string_view domain) {
  std::string out;
  out.reserve(domain.size() + 8);
  std::size_t start = 0;
  // Only '.' separates labels. Empty labels, as in "a..b" or after a trailing dot, are ASCII and
  // are copied as they are, so the dots of the input survive.
  for (;;) {
    std::size_t dot = domain.find(U'.', start);
    std::u32string_view label =
        domain.substr(start, dot == std::u32string_view::npos ? std::u32string_view::npos : dot - start);
    if (starts_with_xn(label)) {
      if (!is_all_ascii(label)) return fail("domain-to-ASCII");
      if (label.size() > kMaxEncodedLabel) return fail(std::string(kUnsupportedDomain));
      std::string rest;
      for (char32_t c : label.substr(4)) rest += static_cast<char>(c);
      std::optional<std::u32string> decoded{std::in_place};
      switch (punycode_decode_bounded(rest, kMaxPunycodeLabel, *decoded)) {
        case Decoded::Ok: break;
        case Decoded::Invalid: return fail("domain-to-ASCII");
        case Decoded::TooLong: return fail(std::string(kUnsupportedDomain));
      }
      // The newest mapping rules also refuse a label that decodes to nothing, to plain ASCII or
      // to another "xn--" label; webviews built on older tables accept those. Either reading
      // could be the webview's, so such labels are refused as unsupported.
      if (decoded->empty() || is_all_ascii(*decoded) || starts_with_xn(*decoded)) {
        return fail(std::string(kUnsupportedDomain));
      }
      // Decoding can bring out code points the caller has not seen, so they meet the same rules as
      // raw ones. ASCII passes here because it reappears in the re-encoded label, where
      // finish_domain checks it.
      for (char32_t c : *decoded) {
        if (c < 0x80 || is_table_free(c)) continue;
        if (is_always_disallowed(c)) return fail("domain-to-ASCII");
        return fail(std::string(kUnsupportedDomain));
      }
      // Re-encoding gives the canonical spelling, which is what the label is replaced by.
      auto encoded = punycode_encode(*decoded);
      if (!encoded) return fail("domain-to-ASCII");
      out += "xn--";
      out += *encoded;
    } else if (!is_all_ascii(label)) {
      if (label.size() > kMaxPunycodeLabel) return fail(std::string(kUnsupportedDomain));
      auto encoded = punycode_encode(label);
      if (!encoded) return fail("domain-to-ASCII");
      out += "xn--";
      out += *encoded;
    } else {
      for (char32_t c : label) out += static_cast<char>(c);
    }
    if (dot == std::u32string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

// Runs on the finished ASCII text, so it also catches characters that came from percent-decoding:
// "a%2Fb" arrives as "a/b" and is refused.
Result<std::string> finish_domain(std::string ascii) {
  if (ascii.empty()) return fail("domain-to-ASCII");
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail("domain-invalid-code-point");
    }
  }
  return ascii;
}

// Expects lower-cased input. After a trailing dot `start` equals the size, which compare accepts
// as an empty range.
bool has_xn_label(std::string_view lower) {
  std::size_t start = 0;
  for (;;) {
    if (lower.compare(start, 4, "xn--") == 0) return true;
    std::size_t dot = lower.find('.', start);
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

// --- Punycode (RFC 3492) ---
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
// The limit of the 32-bit arithmetic below. Additions and multiplications that could pass it are
// tested by division first, because unsigned wrap-around would silently give a different label.
constexpr std::uint32_t kMaxInt = 0xFFFFFFFF;

// Sets the next bias from the size of the last delta, so that later deltas of similar size take
// few digits. For a first delta of 745 with 6 points: 745 / 700 = 1, 1 / 6 adds 0, and 36 * 1 / 39
// gives bias 0. Encoder and decoder must call it with the same values or they drift apart.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::uint32_t> decode_digit(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  return std::nullopt;
}

// The digit threshold at position k, held between kTMin and kTMax; a digit below it ends the
// number. With bias 72, k = 36 and 72 give 1, and k = 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTMin;
  if (k >= bias + kTMax) return kTMax;
  return k - bias;
}

bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

// Writes the ASCII code points first, then a delta for each remaining one in ascending order of
// value. "bücher" gives "bcher-", then (252 - 128) * 6 = 744, plus 1 for the 'b' before the
// insertion point: 745, written as "kva". Surrogates, values above U+10FFFF and overflow give
// nullopt. The "xn--" prefix is left to the caller.
std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (!is_scalar_value(c)) return std::nullopt;
    if (c < 0x80) out += static_cast<char>(c);
  }
  const auto basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  const auto length = static_cast<std::uint32_t>(input.size());
  while (handled < length) {
    std::uint32_t m = kMaxInt;
    // Finds the smallest code point not yet handled. Each round scans the whole input, which is
    // where the quadratic time comes from.
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      // A smaller code point is already in the decoder's output, so passing it costs one step;
      // reaching 0 means the counter wrapped.
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          std::uint32_t t = threshold(k, bias);
          if (q < t) break;
          out += encode_digit(t + (q - t) % (kBase - t));
          q = (q - t) / (kBase - t);
        }
        out += encode_digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    // Steps past the end of the string, to position 0 of the next code point value, matching the
    // decoder's own wrap.
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string out;
  // With npos as the limit TooLong cannot occur, so a caller with long untrusted input has to
  // bound its length itself.
  if (punycode_decode_bounded(input, std::u32string::npos, out) != Decoded::Ok) return std::nullopt;
  return out;
}

namespace {

// Reverses punycode_encode: each number read advances `i`, which holds the code point value and
// the insertion position together. "bcher-kva" starts with "bcher"; the digits 10, 21, 0 with
// weights 1, 35, 1225 make 745.
Decoded punycode_decode_bounded(std::string_view input, std::size_t max_length, std::u32string& out) {
  out.clear();
  std::size_t last_delimiter = input.rfind('-');
  std::size_t in = 0;
  // The last '-' ends the ASCII part. A '-' at index 0 has no such part before it and is read as a
  // digit, which fails.
  if (last_delimiter != std::string_view::npos && last_delimiter > 0) {
    for (std::size_t j = 0; j < last_delimiter; ++j) {
      auto c = static_cast<unsigned char>(input[j]);
      if (c >= 0x80) return Decoded::Invalid;
      out += c;
    }
    in = last_delimiter + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return Decoded::Invalid;
      auto digit = decode_digit(input[in++]);
      if (!digit) return Decoded::Invalid;
      if (*digit > (kMaxInt - i) / w) return Decoded::Invalid;
      i += *digit * w;
      std::uint32_t t = threshold(k, bias);
      if (*digit < t) break;
      if (w > kMaxInt / (kBase - t)) return Decoded::Invalid;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, count, old_i == 0);
    // With 6 possible positions, 745 / 6 = 124 raises n from 128 to 252 (U+00FC), and the
    // remainder 1 is where it is inserted.
    if (i / count > kMaxInt - n) return Decoded::Invalid;
    n += i / count;
    i %= count;
    if (!is_scalar_value(n) || n < 0x80) return Decoded::Invalid;
    // Checked before the insertion, since inserting into a growing string is the quadratic step.
    if (out.size() >= max_length) return Decoded::TooLong;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return Decoded::Ok;
}

}  // namespace

// Returns the lower-case ASCII form, with "domain-to-ASCII" for a definite failure and
// kUnsupportedDomain where the answer would need tables. Dots are kept, and an empty domain fails
// in finish_domain.
Result<std::string> domain_to_ascii(std::string domain) {
  const bool ascii =
      std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char& c : domain) c = ascii_lower(c);
    // Without an "xn--" label, mapping an ASCII domain is exactly lower-casing it.
    if (!has_xn_label(domain)) return finish_domain(std::move(domain));
    // Every byte is below 0x80 here, so widening char by char gives the right code points whatever
    // the sign of char.
    std::u32string wide(domain.begin(), domain.end());
    auto labels = labels_to_ascii(wide);
    if (!labels) return labels;
    return finish_domain(std::move(labels.value()));
  }
  auto decoded = decode_utf8(domain);
  if (!decoded) return fail("domain-to-ASCII");
  // A full pass of its own, before the table check, so that a definite failure late in the domain
  // wins over an unsupported code point early in it.
  for (char32_t c : *decoded) {
    if (is_always_disallowed(c)) return fail("domain-to-ASCII");
  }
  for (char32_t& c : *decoded) {
    if (c < 0x80) {
      c = static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
    } else if (!is_table_free(c)) {
      return fail(std::string(kUnsupportedDomain));
    }
  }
  auto labels = labels_to_ascii(*decoded);
  if (!labels) return labels;
  return finish_domain(std::move(labels.value()));
}

// --- IPv4 ---
namespace {

// The number of an IPv4 part, saturated well above 2^32 so that huge parts stay huge.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // The prefix picks the radix: "0x10" is 16, "010" is 8 and "08" is no number. A bare "0x" leaves
  // no digits and counts as 0, while a lone "0" stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // At most 2^40 * 16 + 15 is computed before the cut, so 64 bits cannot overflow however many
  // digits follow.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = std::min(value * radix + digit, kSaturated);
  }
  return value;
}

}  // namespace

// Decides whether a domain must be an IPv4 address, looking at the last label and ignoring one
// trailing dot. "1.2.3.4." and "a.0x1" qualify.
bool ends_in_a_number(std::string_view domain) {
  std::string_view last = domain;
  std::size_t dot = domain.rfind('.');
  if (dot != std::string_view::npos) {
    last = domain.substr(dot + 1);
    if (last.empty()) {
      std::string_view rest = domain.substr(0, dot);
      std::size_t previous = rest.rfind('.');
      last = previous == std::string_view::npos ? rest : rest.substr(previous + 1);
    }
  } else if (last.empty()) {
    return false;
  }
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const auto parts = static_cast<std::size_t>(std::count(input.begin(), input.end(), '.')) + 1;
  // Also keeps `count` within the four slots of `numbers`.
  if (parts > 4) return fail("IPv4-too-many-parts");
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = input.find('.', start);
    auto number = parse_ipv4_number(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!number) return fail("IPv4-non-numeric-part");
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t k = 0; k + 1 < count; ++k) {
    if (numbers[k] > 255) return fail("IPv4-out-of-range-part");
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return fail("IPv4-out-of-range-part");
  std::uint64_t address = last;
  for (std::size_t k = 0; k + 1 < count; ++k) address += numbers[k] << (8 * (3 - k));
  return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// --- IPv6 ---
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Gives -1 past the end, so looking ahead needs no bounds check; going through unsigned char
  // keeps high bytes from being taken for it.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("IPv6-invalid-compression");
    p += 2;
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return fail("IPv6-too-many-pieces");
    // The colon after a piece has already been consumed, so one found here is the second of a
    // "::".
    if (at(p) == ':') {
      if (compress != -1) return fail("IPv6-multiple-compression");
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex_digit(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail("IPv4-in-IPv6-invalid-code-point");
      // The digits were read as hex; go back and read them again as decimal. The address fills two
      // pieces, hence the limit of 6 on the index.
      p -= length;
      if (piece_index > 6) return fail("IPv4-in-IPv6-too-many-pieces");
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail("IPv4-in-IPv6-invalid-code-point");
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) {
          return fail("IPv4-in-IPv6-invalid-code-point");
        }
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A leading zero is refused here, unlike in parse_ipv4, where it means octal.
            return fail("IPv4-in-IPv6-invalid-code-point");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail("IPv4-in-IPv6-out-of-range-part");
          ++p;
        }
        // Two decimal parts share a piece: 192.168 gives 192 * 0x100 + 168 = 0xC0A8.
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail("IPv4-in-IPv6-too-few-parts");
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something: "1::" goes on to the compression branch,
      // "1:" fails.
      if (at(p) == -1) return fail("IPv6-invalid-code-point");
    } else if (at(p) != -1) {
      return fail("IPv6-invalid-code-point");
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap.
    // "1::2" is stored as 1, 0, 2 with compress 2, so one swap puts the 2 in slot 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail("IPv6-too-few-pieces");
  }
  return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    // Starting from 1 leaves a single zero piece written out, and the strict comparison keeps the
    // first of equal runs.
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // After an earlier piece one colon is already written, so only the second is added.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    unsigned piece = address[static_cast<std::size_t>(i)];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned digit = (piece >> shift) & 0xF;
      // Leading zeros are dropped, but the last digit is written even for a zero piece.
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

// --- Hosts ---
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("IPv6-unclosed");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return fail(std::move(address).error());
    std::string out = "[";
    out += serialise_ipv6(*address);
    out += ']';
    return out;
  }
  // An opaque host is not decoded, lower-cased or tried as IPv4. Existing escapes stay, since '%'
  // is not forbidden here, and an empty host gives an empty string.
  if (is_opaque) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
      auto byte = static_cast<unsigned char>(c);
      if (is_forbidden_host_code_point(byte)) return fail("host-invalid-code-point");
      if (byte <= 0x1F || byte >= 0x7F) {
        append_percent_encoded(out, byte);
      } else {
        out += c;
      }
    }
    return out;
  }
  std::string decoded = input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  auto ascii = domain_to_ascii(std::move(decoded));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return fail(std::move(address).error());
    return serialise_ipv4(*address);
  }
  return ascii;
}

}  // namespace velko::url::detail
