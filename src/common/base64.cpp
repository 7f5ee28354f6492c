#include "common/base64.hpp"

#include <array>
#include <cstdint>
#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velko {
namespace {

constexpr std::uint8_t kSkip = 0x40;
constexpr std::uint8_t kEnd = 0x41;
constexpr std::uint8_t kBad = 0x42;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kBad;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::uint8_t>(i);
    table['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  table['\t'] = table['\n'] = table['\r'] = table[' '] = kSkip;
  table['='] = kEnd;
  return table;
}
constexpr std::array<std::uint8_t, 256> kValues = make_values();

// One table per position in a group of four, each holding its character's bits already shifted
// into place; anything that is not a Base64 digit carries bit 24, so one OR tests a whole group.
constexpr std::uint32_t kNotDigit = 0x01000000;
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const std::uint8_t v = kValues[static_cast<std::size_t>(c)];
    table[static_cast<std::size_t>(c)] = v < 64 ? static_cast<std::uint32_t>(v) << shift : kNotDigit;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kShift18 = make_shifted(18);
constexpr std::array<std::uint32_t, 256> kShift12 = make_shifted(12);
constexpr std::array<std::uint32_t, 256> kShift6 = make_shifted(6);
constexpr std::array<std::uint32_t, 256> kShift0 = make_shifted(0);

inline std::uint32_t group_bits(const unsigned char* in) {
  return kShift18[in[0]] | kShift12[in[1]] | kShift6[in[2]] | kShift0[in[3]];
}

// Writes the three bytes of a group as one four-byte store; the fourth byte is overwritten by
// the next group or cut off at the end.
inline void store_group(char* out, std::uint32_t bits) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
                                  static_cast<unsigned char>(bits), 0};
  std::memcpy(out, bytes, 4);
}

#if defined(__x86_64__)
// True when all 32 characters are Base64 digits: each nibble's table gives the classes of
// characters it may belong to, and a digit's two entries share no bit. Inlined, so that the
// tables stay in registers across the callers' loops.
__attribute__((target("avx2"), always_inline)) inline bool all_digits_avx2(__m256i lo_nibbles, __m256i hi_nibbles) {
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  return _mm256_testz_si256(_mm256_shuffle_epi8(lut_lo, lo_nibbles), _mm256_shuffle_epi8(lut_hi, hi_nibbles));
}

// Thirty-two characters at a time, as long as all of them are Base64 digits; returns how many
// characters it consumed (a multiple of 32) and writes 24 bytes per block with 32-byte stores.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in, std::size_t blocks, char* out) {
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8(0x2f);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9,
                                        8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);
  std::size_t done = 0;
  for (; done < blocks; ++done) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done * 32));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(src, 4), nibble);
    const __m256i lo_nibbles = _mm256_and_si256(src, nibble);
    if (!all_digits_avx2(lo_nibbles, hi_nibbles)) break;
    const __m256i is_slash = _mm256_cmpeq_epi8(src, slash);
    const __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(is_slash, hi_nibbles));
    const __m256i values = _mm256_add_epi8(src, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, pack), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done * 24), packed);
  }
  return done * 32;
}

// How many leading characters, in whole blocks of 32, are all Base64 digits.
__attribute__((target("avx2"))) std::size_t digit_blocks_avx2(const unsigned char* in, std::size_t blocks) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  std::size_t done = 0;
  for (; done < blocks; ++done) {
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done * 32));
    if (!all_digits_avx2(_mm256_and_si256(src, nibble), _mm256_and_si256(_mm256_srli_epi32(src, 4), nibble))) break;
  }
  return done * 32;
}

bool have_avx2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

// The decoder's state between pieces of one text: sextets of the group in progress, and
// whether the first '=' has been seen.
struct Base64State {
  std::uint32_t bits = 0;
  int pending = 0;
  bool ended = false;
};

// Decodes [in, end) into `out`, which must have room for (end - in) / 4 * 3 + 3 bytes plus the
// bytes of the group in progress; gives the end of the output, or nullptr at a byte outside
// the alphabet.
char* decode_piece(Base64State& state, const unsigned char* in, const unsigned char* const end, char* out) {
  std::uint32_t bits = state.bits;
  int pending = state.pending;
  while (in < end && !state.ended) {
    if (pending == 0) {
#if defined(__x86_64__)
      // The 32-byte stores need room past the 24 bytes each block yields; keeping 64 characters
      // in reserve leaves at least that much of the reserved buffer unwritten.
      if (end - in >= 96 && have_avx2()) {
        const std::size_t blocks = static_cast<std::size_t>(end - in - 64) / 32;
        const std::size_t used = decode_blocks_avx2(in, blocks, out);
        in += used;
        out += used / 4 * 3;
      }
#endif
      while (end - in >= 4) {
        const std::uint32_t group = group_bits(in);
        if (group & kNotDigit) break;
        store_group(out, group);
        in += 4;
        out += 3;
      }
      if (in == end) break;
    }
    const std::uint8_t value = kValues[*in++];
    if (value < 64) {
      bits = bits << 6 | value;
      if (++pending == 4) {
        store_group(out, bits);
        out += 3;
        bits = 0;
        pending = 0;
      }
    } else if (value == kSkip) {
      continue;
    } else if (value == kEnd) {
      state.ended = true;
    } else {
      return nullptr;
    }
  }
  state.bits = bits;
  state.pending = pending;
  return out;
}

// The one or two bytes of a last group of two or three characters.
char* finish(const Base64State& state, char* out) {
  if (state.pending == 2) {
    *out++ = static_cast<char>(state.bits >> 4);
  } else if (state.pending == 3) {
    *out++ = static_cast<char>(state.bits >> 10);
    *out++ = static_cast<char>(state.bits >> 2);
  }
  return out;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  std::string output;
  output.resize(text.size() / 4 * 3 + 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  Base64State state;
  char* out = decode_piece(state, in, in + text.size(), output.data());
  if (out == nullptr) return fail("bad base64");
  out = finish(state, out);
  output.resize(static_cast<std::size_t>(out - output.data()));
  return output;
}

std::optional<std::string> decode_base64_canonical(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return std::nullopt;
  const std::string_view digits = text.substr(0, text.size() - padding);
  for (const char c : digits) {
    if (kValues[static_cast<unsigned char>(c)] >= 64) return std::nullopt;
  }
  // Bits past the last byte must be zero, so that one byte string has one text.
  if (padding > 0) {
    const std::uint8_t last = kValues[static_cast<unsigned char>(digits.back())];
    if ((last & (padding == 1 ? 0x03 : 0x0f)) != 0) return std::nullopt;
  }
  Result<std::string> bytes = decode_base64(digits);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

namespace {

// Gives the rest of `text` after its first '=', or nothing when it has none; fails at a byte
// outside the alphabet before that.
Result<bool> check_piece(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = in + text.size();
  while (in < end) {
#if defined(__x86_64__)
    if (end - in >= 32 && have_avx2()) in += digit_blocks_avx2(in, static_cast<std::size_t>(end - in) / 32);
    if (in == end) break;
#endif
    const std::uint8_t value = kValues[*in++];
    if (value < 64 || value == kSkip) continue;
    if (value == kEnd) return true;
    return fail("bad base64");
  }
  return false;
}

}  // namespace

Status check_base64(std::string_view text) {
  Result<bool> checked = check_piece(text);
  if (!checked) return fail(std::move(checked).error());
  return ok();
}

Status Base64Checker::feed(std::string_view piece) {
  if (ended_) return ok();
  Result<bool> checked = check_piece(piece);
  if (!checked) return fail(std::move(checked).error());
  ended_ = *checked;
  return ok();
}

Base64BlockDecoder::Base64BlockDecoder(std::size_t block_bytes)
    // Characters per piece: whole groups of four, so that a piece of plain text fills its block.
    : piece_(std::max<std::size_t>(block_bytes / 3, 1) * 4),
      // Room for the piece's groups, the group carried over from the piece before, and the wide
      // path's overhanging stores.
      block_(piece_ / 4 * 3 + 8, '\0') {}

Status Base64BlockDecoder::feed(std::string_view text, const BlockSink& sink) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = in + text.size();
  Base64State state{.bits = bits_, .pending = pending_, .ended = ended_};
  while (in < end && !state.ended) {
    const std::size_t length = std::min<std::size_t>(piece_, static_cast<std::size_t>(end - in));
    char* out = decode_piece(state, in, in + length, block_.data());
    if (out == nullptr) return fail("bad base64");
    in += length;
    bits_ = state.bits;
    pending_ = state.pending;
    ended_ = state.ended;
    if (out != block_.data()) {
      if (Status written = sink(std::string_view(block_.data(), static_cast<std::size_t>(out - block_.data())));
          !written) {
        return written;
      }
    }
  }
  return ok();
}

Status Base64BlockDecoder::finish(const BlockSink& sink) {
  const Base64State state{.bits = bits_, .pending = pending_, .ended = ended_};
  char* out = velko::finish(state, block_.data());
  pending_ = 0;
  if (out == block_.data()) return ok();
  return sink(std::string_view(block_.data(), static_cast<std::size_t>(out - block_.data())));
}

Status decode_base64_blocks(std::string_view text, std::size_t block_bytes, const BlockSink& sink) {
  Base64BlockDecoder decoder(block_bytes);
  if (Status fed = decoder.feed(text, sink); !fed) return fed;
  return decoder.finish(sink);
}

}  // namespace velko
