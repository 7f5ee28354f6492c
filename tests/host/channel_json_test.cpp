/*
 * Holds parse_json to the behaviour of nlohmann's own parser, which serves as the reference. Fixed
 * cases pin the result and the number type, further tests cover NUL bytes, nesting depth and
 * string memory, and a seeded generator then feeds whole and damaged documents to both parsers.
 * The table and the generated run meet in agrees_with_reference, which demands the same verdict
 * and, for accepted text, the same value in every nested type. One difference is allowed there:
 * text after a NUL byte.
 */
#include "host/channel_json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velko::host {
namespace {

using nlohmann::json;

// With exceptions off, the library reports bad input as a discarded value. Turning that into an
// empty optional gives both parsers the same kind of result to compare.
std::optional<json> reference_parse(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Equal as values and in the type of every number (json's operator== takes 1 and 1.0 as equal).
::testing::AssertionResult same_value(const json& expected, const json& actual) {
  // type() keeps signed, unsigned and floating numbers apart, so "0" (unsigned) and "-0" (signed)
  // differ here although both dump as 0.
  if (expected.type() != actual.type()) {
    return ::testing::AssertionFailure() << "type " << actual.type_name() << " instead of " << expected.type_name()
                                         << " for " << expected.dump();
  }
  // Containers are walked element by element because their dump hides such differences: [0] and
  // [-0] both print as [0].
  if (expected.is_array()) {
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "array sizes differ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (auto r = same_value(expected[i], actual[i]); !r) return r;
    }
  } else if (expected.is_object()) {
    // With equal sizes, finding each expected key in the other object is enough to show that the
    // key sets are the same; no second pass for extra keys is needed.
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "object sizes differ";
    for (auto it = expected.begin(); it != expected.end(); ++it) {
      auto other = actual.find(it.key());
      if (other == actual.end()) return ::testing::AssertionFailure() << "missing key " << json(it.key()).dump();
      if (auto r = same_value(it.value(), *other); !r) return r;
    }
  }
  // For scalars this is the comparison of the value itself. As text it also separates -0.0 from
  // 0.0, which operator== treats as equal.
  if (expected.dump() != actual.dump()) {
    return ::testing::AssertionFailure() << actual.dump() << " instead of " << expected.dump();
  }
  return ::testing::AssertionSuccess();
}

// Compares with the reference parser. The one accepted difference: the reference reads a NUL
// byte after a complete value as the end of input and ignores the rest, which is refused here.
::testing::AssertionResult agrees_with_reference(std::string_view text) {
  const auto expected = reference_parse(text);
  const auto actual = parse_json(text);
  // For "1\0x" the reference returns 1 and parse_json refuses. That counts as agreement only if
  // the part before the first NUL, here "1", parses to the same value; any other refusal of
  // accepted text is an error.
  if (expected && !actual) {
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos) {
      const auto prefix = parse_json(text.substr(0, nul));
      if (prefix && same_value(*expected, *prefix)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "refused what the reference accepts: " << expected->dump();
  }
  // There is no exception in this direction: text the reference refuses must never be accepted.
  if (!expected && actual) return ::testing::AssertionFailure() << "accepted as " << actual->dump();
  if (!expected) return ::testing::AssertionSuccess();
  return same_value(*expected, *actual);
}

// Makes input readable in failure messages, since it may hold control bytes or broken UTF-8. Byte
// 0xC3 gives 12 and 3 as table indexes and is written as \xc3. The loop variable is unsigned so
// that bytes from 0x80 up do not turn negative and index outside the table.
std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// An empty dump can mean refusal because no JSON value prints as nothing: even an empty string
// dumps as two quotes.
struct Case {
  std::string_view text;
  // The compact dump of the value, or empty when the text is refused.
  std::string_view dump;
  // Looked at only for accepted text, so the refused cases carry null merely as a filler.
  json::value_t type = json::value_t::null;
};

TEST(ChannelJson, ReadsLikeTheReference) {
  using T = json::value_t;
  // Some results are easy to misjudge. A byte order mark is allowed only as the very first bytes.
  // Integers that do not fit 64 bits become floats: 18446744073709551615 stays unsigned and the
  // next one is a float. A float that is too large is refused, while one too small becomes zero
  // and keeps its sign. A repeated key keeps its last value whole, with nothing merged from the
  // earlier one. Dumps list keys in sorted order, so "b" before "a" in the text comes out
  // reversed.
  const Case cases[] = {
      // Scalars and white space.
      {"null", "null", T::null},
      {" \t\r\ntrue \n", "true", T::boolean},
      {"false", "false", T::boolean},
      {"\xEF\xBB\xBF{}", "{}", T::object},
      {"", "", T::null},
      {" ", "", T::null},
      {"\f1", "", T::null},
      {" \xEF\xBB\xBF{}", "", T::null},
      {"tru", "", T::null},
      {"truex", "", T::null},
      {"nul", "", T::null},
      {"True", "", T::null},
      {"1 2", "", T::null},
      {"{} x", "", T::null},
      {"/* c */ 1", "", T::null},
      {"1 // c", "", T::null},
      // Numbers: typing at the integer edges, then floats.
      {"0", "0", T::number_unsigned},
      {"-0", "0", T::number_integer},
      {"-0.0", "-0.0", T::number_float},
      {"18446744073709551615", "18446744073709551615", T::number_unsigned},
      {"18446744073709551616", "1.8446744073709552e+19", T::number_float},
      {"99999999999999999999999", "9.999999999999999e+22", T::number_float},
      {"-9223372036854775808", "-9223372036854775808", T::number_integer},
      {"-9223372036854775809", "-9.223372036854776e+18", T::number_float},
      {"1e3", "1000.0", T::number_float},
      {"1E+2", "100.0", T::number_float},
      {"1e-2", "0.01", T::number_float},
      {"0.1", "0.1", T::number_float},
      {"2.2250738585072011e-308", "2.225073858507201e-308", T::number_float},
      {"1e-310", "1e-310", T::number_float},
      {"-1e-400", "-0.0", T::number_float},
      {"1e400", "", T::null},
      {"-1e400", "", T::null},
      {"01", "", T::null},
      {"-01", "", T::null},
      {"00", "", T::null},
      {"-", "", T::null},
      {"+1", "", T::null},
      {"1.", "", T::null},
      {".5", "", T::null},
      {"1e", "", T::null},
      {"1e+", "", T::null},
      {"0x10", "", T::null},
      {"NaN", "", T::null},
      {"Infinity", "", T::null},
      {"-Infinity", "", T::null},
      // Strings: escapes, surrogates, raw UTF-8, control characters.
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")", T::string},
      {R"("\u0041\u00e9\u20AC")", "\"A\xC3\xA9\xE2\x82\xAC\"", T::string},
      {R"("\u0000")", R"("\u0000")", T::string},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\"", T::string},
      {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\"", T::string},
      {R"("\ud800")", "", T::null},
      {R"("\udc00")", "", T::null},
      {R"("\ud800\u0041")", "", T::null},
      {R"("\ud800\ud800")", "", T::null},
      {R"("\ud800x")", "", T::null},
      {R"("\u12")", "", T::null},
      {R"("\u12G4")", "", T::null},
      {R"("\x")", "", T::null},
      {R"("\')", "", T::null},
      {"\"\\", "", T::null},
      {"\"abc", "", T::null},
      {"\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"", "\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"", T::string},
      {"\"\xC0\x80\"", "", T::null},
      {"\"\xC3\"", "", T::null},
      {"\"\xED\xA0\x80\"", "", T::null},
      {"\"\xF4\x90\x80\x80\"", "", T::null},
      {"\"\xE0\x9F\xBF\"", "", T::null},
      {"\"\xFF\"", "", T::null},
      {"\"a\tb\"", "", T::null},
      {"\"a\nb\"", "", T::null},
      {std::string_view("\"a\0b\"", 5), "", T::null},
      {"\"\x1F\"", "", T::null},
      {"\xC3\xA9", "", T::null},
      // Containers.
      {R"({"b":1,"a":[true,null,{}]})", R"({"a":[true,null,{}],"b":1})", T::object},
      {R"({"a":1,"a":2})", R"({"a":2})", T::object},
      {R"({"a":[1,2],"a":{"b":3}})", R"({"a":{"b":3}})", T::object},
      {R"({"a":{"x":1},"a":[]})", R"({"a":[]})", T::object},
      {R"( [ 1 , [ ] , { } ] )", "[1,[],{}]", T::array},
      {R"({"\u0061":1,"a\"":2})", R"({"a":1,"a\"":2})", T::object},
      {"[1,]", "", T::null},
      {"[,1]", "", T::null},
      {"[1 2]", "", T::null},
      {R"({"a":1,})", "", T::null},
      {R"({,})", "", T::null},
      {R"({"a"})", "", T::null},
      {R"({"a":})", "", T::null},
      {R"({a:1})", "", T::null},
      {R"({'a':1})", "", T::null},
      {R"({1:1})", "", T::null},
      {"[", "", T::null},
      {"[[]", "", T::null},
      {"]", "", T::null},
      {"{\"a\":1}}", "", T::null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(printable(c.text));
    const auto value = parse_json(c.text);
    // The table and the reference are checked separately, so a wrong expectation in the table
    // shows up as a conflict between the two.
    EXPECT_TRUE(agrees_with_reference(c.text));
    if (c.dump.empty()) {
      EXPECT_FALSE(value.has_value());
      continue;
    }
    // Fatal, because the next two lines dereference the value.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), c.dump);
    // The dump alone would not do: "0" and "-0" print alike and differ only in this type.
    EXPECT_EQ(value->type(), c.type);
  }
}

TEST(ChannelJson, RefusesWhatFollowsANulByte) {
  // The reference stops at the NUL and accepts; a channel message has no reason to hold one.
  const std::string text("{\"cmd\":\"x\"}\0garbage", 19);
  // The text is 11 bytes of valid JSON, the NUL and 7 more bytes, and its length of 19 is given so
  // that the literal is not cut at the NUL. The next line shows that a NUL as the very last byte
  // is refused too.
  EXPECT_FALSE(parse_json(text).has_value());
  EXPECT_FALSE(parse_json(std::string_view("1\0", 2)).has_value());
  // Shows that the exception in agrees_with_reference is still needed: the reference does accept
  // this text.
  EXPECT_TRUE(reference_parse(text).has_value());
}

TEST(ChannelJson, LimitsNestingDepth) {
  // Arrays and objects are tried separately, so each kind must meet the limit by itself.
  for (const bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "objects" : "arrays");
    // Depth 2 gives [[0]] or {"k":{"k":0}}. There is no white space, which lets the dump be
    // compared with the text directly.
    auto nested = [objects](std::size_t depth) {
      std::string text;
      for (std::size_t i = 0; i < depth; ++i) text += objects ? "{\"k\":" : "[";
      text += "0";
      for (std::size_t i = 0; i < depth; ++i) text += objects ? "}" : "]";
      return text;
    };
    // The limit counts containers and is inclusive: kMaxJsonDepth of them around a 0 are accepted,
    // so the scalar inside is not a level of its own. One more container is refused.
    const std::string deepest = nested(kMaxJsonDepth);
    const auto value = parse_json(deepest);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->dump(), deepest);
    EXPECT_FALSE(parse_json(nested(kMaxJsonDepth + 1)).has_value());
    // Far deeper input is refused without exhausting the stack.
    EXPECT_FALSE(parse_json(std::string(5'000'000, objects ? '{' : '[')).has_value());
  }
}

TEST(ChannelJson, CopiesAStringIntoExactlyItsSize) {
  // A Base64 chunk is one run without escapes; a run with escapes only ever shrinks.
  std::string base64(1'398'104, 'A');
  // Puts one of six other characters at each seventh place. Since i is a multiple of 7, i % 6
  // steps through 0 to 5 in turn and all six are used.
  for (std::size_t i = 0; i < base64.size(); i += 7) base64[i] = "+/09az"[i % 6];
  const auto plain = parse_json(R"({"cmd":"velko_update_chunk","args":{"data":")" + base64 + "\"}}");
  ASSERT_TRUE(plain.has_value());
  // Taken by reference because a copy would have a capacity of its own and hide that of the string
  // the parser built.
  const auto& data = (*plain)["args"]["data"].get_ref<const std::string&>();
  EXPECT_EQ(data, base64);
  // Equal capacity and size show that no spare room was left behind, as a buffer grown step by
  // step would usually do. This works only on a long string; a short one reports the capacity of
  // its built-in buffer.
  EXPECT_EQ(data.capacity(), data.size());

  std::string escaped;
  for (int i = 0; i < 100'000; ++i) escaped += R"(abc\n\u00e9\ud83d\ude00)";
  const auto decoded = parse_json("\"" + escaped + "\"");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(agrees_with_reference("\"" + escaped + "\""));
  // The decoded string is shorter than its source, so room for the source length is enough, and a
  // larger capacity means the buffer grew past it. Exact fit is not asked for here.
  EXPECT_LE(decoded->get_ref<const std::string&>().capacity(), escaped.size());
}

// Random documents close to what pages send, written with random white space, then mutated.
class Generator {
 public:
  // The same seed repeats the same run with a given standard library. The engine's numbers are
  // fixed by the standard, but the way uniform_int_distribution maps them is not, so another
  // library may produce other documents.
  explicit Generator(std::uint32_t seed) : random_(seed) {}

  // Unmutated documents follow the JSON grammar; the parsers may still refuse one for a number
  // beyond the range of a double.
  std::string document() {
    std::string out;
    value(out, 0);
    return out;
  }

  // Damages the text in one to three random places, each step working on the result of the one
  // before. The outcome may still be valid JSON, so the caller must not assume a refusal.
  void mutate(std::string& text) {
    static constexpr std::string_view kSpecial[] = {"\"",
                                                    "\\",
                                                    "\\u",
                                                    "\\ud800",
                                                    "\\udc00",
                                                    "{",
                                                    "}",
                                                    "[",
                                                    "]",
                                                    ",",
                                                    ":",
                                                    "-",
                                                    "0",
                                                    "1",
                                                    "e",
                                                    "E",
                                                    ".",
                                                    "+",
                                                    " ",
                                                    "\n",
                                                    "\t",
                                                    "\f",
                                                    std::string_view("\0", 1),
                                                    "\x7F",
                                                    "\x80",
                                                    "\xC3",
                                                    "\xE2\x82",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xED\xA0\x80",
                                                    "\xEF\xBB\xBF",
                                                    "true",
                                                    "null",
                                                    "e400",
                                                    "99999999999999999999",
                                                    "/",
                                                    "'"};
    const int steps = pick(1, 3);
    for (int i = 0; i < steps; ++i) {
      // The position may equal the size, meaning the end. Inserting and resizing are valid there,
      // whereas the branches that read or overwrite a byte first check that one exists.
      const std::size_t at = text.empty() ? 0 : static_cast<std::size_t>(pick(0, static_cast<int>(text.size())));
      switch (pick(0, 5)) {
        case 0:
          if (at < text.size()) text[at] = static_cast<char>(pick(0, 255));
          break;
        case 1:
          if (at < text.size()) text.erase(at, static_cast<std::size_t>(pick(1, 4)));
          break;
        case 2: text.insert(at, kSpecial[static_cast<std::size_t>(pick(0, std::size(kSpecial) - 1))]); break;
        // Cuts the text off at the position, which may leave it empty for the following steps.
        case 3: text.resize(at); break;
        case 4:
          // substr makes a copy first, so the text is not inserted from its own changing buffer.
          // Repeating up to eight bytes tends to give doubled commas, quotes or digits.
          if (at < text.size()) text.insert(at, text.substr(at, static_cast<std::size_t>(pick(1, 8))));
          break;
        default:
          // Writes only the first byte of the chosen piece, so a multi-byte character leaves a
          // lone lead byte such as 0xF0.
          if (at < text.size()) text[at] = kSpecial[static_cast<std::size_t>(pick(0, std::size(kSpecial) - 1))][0];
          break;
      }
    }
  }

 private:
  // Both ends are included, which is why callers choosing from a table pass its size minus one.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // Takes the std::size_t that std::size yields, sparing each table lookup a cast of its own.
  int pick(int low, std::size_t high) { return pick(low, static_cast<int>(high)); }

  void space(std::string& out) {
    // The empty entry stands three times among seven, so a good part of the output has tokens
    // directly next to each other.
    static constexpr std::string_view kSpace[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    out += kSpace[static_cast<std::size_t>(pick(0, std::size(kSpace) - 1))];
  }

  void value(std::string& out, int depth) {
    space(out);
    // Choices 6 and up are the containers. Past depth 4 they are no longer offered, which ends the
    // recursion: at most five containers are nested around a scalar. Numbers and strings hold two
    // choices each and so come up more often than null or the booleans.
    switch (pick(0, depth > 4 ? 5 : 7)) {
      case 0: out += "null"; break;
      case 1: out += pick(0, 1) ? "true" : "false"; break;
      case 2:
      case 3: number(out); break;
      case 4:
      case 5: string(out); break;
      case 6: {
        out += '[';
        // Zero is possible, so empty arrays appear too, with or without white space between the
        // brackets.
        const int n = pick(0, 4);
        for (int i = 0; i < n; ++i) {
          if (i) out += ',';
          value(out, depth + 1);
        }
        space(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        const int n = pick(0, 4);
        for (int i = 0; i < n; ++i) {
          if (i) out += ',';
          space(out);
          // Few distinct keys, so repeated keys come up often.
          if (pick(0, 1)) {
            out += "\"k" + std::to_string(pick(0, 3)) + "\"";
          } else {
            // The key may contain escapes, so key decoding is exercised as well as value decoding.
            string(out);
          }
          space(out);
          out += ':';
          value(out, depth + 1);
        }
        space(out);
        out += '}';
        break;
      }
    }
    space(out);
  }

  void number(std::string& out) {
    // These sit on both sides of limits: the signed and unsigned 64-bit ranges, the largest
    // double, and half of the smallest subnormal. For example, 2.4703282292062328e-324 rounds up
    // to that subnormal, while the same number ending in 7 rounds to zero.
    static constexpr std::string_view kEdges[] = {"0",
                                                  "-0",
                                                  "18446744073709551615",
                                                  "18446744073709551616",
                                                  "-9223372036854775808",
                                                  "-9223372036854775809",
                                                  "9223372036854775807",
                                                  "9223372036854775808",
                                                  "1e308",
                                                  "1.7976931348623157e308",
                                                  "1.7976931348623159e308",
                                                  "4.9406564584124654e-324",
                                                  "2.4703282292062328e-324",
                                                  "2.4703282292062327e-324",
                                                  "1e-400",
                                                  "-1e-400",
                                                  "1e400",
                                                  "0.1",
                                                  "1e23",
                                                  "8.98846567431158e307",
                                                  "123456789012345678901234567890",
                                                  "0.30000000000000004",
                                                  "-0.0",
                                                  "1E+2",
                                                  "1e-0",
                                                  "100000000000000000000000000000001e-30"};
    // A quarter of the numbers are edges and a quarter plain integers; the other half falls
    // through and is built digit by digit below.
    switch (pick(0, 3)) {
      case 0: out += kEdges[static_cast<std::size_t>(pick(0, std::size(kEdges) - 1))]; return;
      // The engine's 32-bit result is widened before the sign is applied, so a negative number
      // comes out as such instead of wrapping around.
      case 1: out += std::to_string(static_cast<std::int64_t>(random_()) * (pick(0, 1) ? 1 : -1)); return;
      default: break;
    }
    if (pick(0, 1)) out += '-';
    // Up to 22 digits reaches past the 20 of the largest unsigned 64-bit value, so some integers
    // without fraction or exponent must be read as floats.
    const int integer_digits = pick(1, 22);
    // Only a single digit may be 0. A longer number starts with 1 to 9, as JSON allows no leading
    // zero.
    out += integer_digits == 1 ? static_cast<char>('0' + pick(0, 9)) : static_cast<char>('1' + pick(0, 8));
    for (int i = 1; i < integer_digits; ++i) out += static_cast<char>('0' + pick(0, 9));
    if (pick(0, 1)) {
      out += '.';
      // At least one digit follows the point, since "1." is not valid JSON.
      for (int i = pick(1, 20); i > 0; --i) out += static_cast<char>('0' + pick(0, 9));
    }
    if (pick(0, 1)) {
      out += pick(0, 1) ? 'e' : 'E';
      // 0 writes no sign, 1 a plus and 2 a minus; all three are valid in an exponent.
      if (int sign = pick(0, 2); sign) out += sign == 1 ? '+' : '-';
      // Exponents up to 400 go beyond what a double holds, so overflow and underflow both occur
      // even in documents that were not mutated.
      out += std::to_string(pick(0, 400));
    }
  }

  void string(std::string& out) {
    // Each piece is complete in itself: a whole escape, a whole surrogate pair or a whole UTF-8
    // character. Any sequence of them is therefore a valid string, and broken ones come only from
    // mutate. A partial piece added here would spoil the unmutated half of the run.
    static constexpr std::string_view kPieces[] = {"a",
                                                   "Z",
                                                   "0",
                                                   " ",
                                                   "\\\"",
                                                   "\\\\",
                                                   "\\/",
                                                   "\\b",
                                                   "\\f",
                                                   "\\n",
                                                   "\\r",
                                                   "\\t",
                                                   "\\u0000",
                                                   "\\u001f",
                                                   "\\u00e9",
                                                   "\\u20AC",
                                                   "\\uFFFF",
                                                   "\\ud83d\\ude00",
                                                   "\\uDBFF\\uDFFF",
                                                   "\xC3\xA9",
                                                   "\xE2\x82\xAC",
                                                   "\xF0\x9F\x98\x80",
                                                   "\xF4\x8F\xBF\xBF",
                                                   "\xEF\xBF\xBF",
                                                   "\x7F",
                                                   "ABCDEFGHIJ+/"};
    out += '"';
    // With no pieces drawn the result is the empty string, which can also serve as an object key.
    for (int n = pick(0, 8); n > 0; --n) out += kPieces[static_cast<std::size_t>(pick(0, std::size(kPieces) - 1))];
    out += '"';
  }

  // Every choice draws from this one engine, so adding, removing or reordering a single pick
  // changes all documents after it.
  std::mt19937 random_;
};

TEST(ChannelJson, AgreesWithTheReferenceOnGeneratedInput) {
  Generator generator(20261230);
  int accepted = 0;
  int mismatches = 0;
  // Stops after ten mismatches, as one fault can fail on thousands of inputs. An early stop
  // usually fails the count of accepted inputs below as well.
  for (int i = 0; i < 200'000 && mismatches < 10; ++i) {
    std::string text = generator.document();
    // Odd rounds are mutated and even ones left as generated, 100,000 of each in a full run.
    if (i % 2) generator.mutate(text);
    const auto result = agrees_with_reference(text);
    if (!result) {
      ++mismatches;
      // Does not end the test, so several inputs are reported, each with its round number and its
      // bytes in printable form.
      ADD_FAILURE() << "input " << i << " " << printable(text) << ": " << result.message();
    }
    accepted += parse_json(text).has_value();
  }
  // Both halves must be exercised, or the comparison says little.
  EXPECT_GT(accepted, 100'000);
  // Together the limits ask that some mutated inputs are still accepted, as the unmutated half
  // alone cannot exceed 100,000, and that more than 10,000 inputs of a full run are refused.
  EXPECT_LT(accepted, 190'000);
}

}  // namespace
}  // namespace velko::host
