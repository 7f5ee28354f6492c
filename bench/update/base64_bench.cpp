// Base64 decoding throughput beside memcpy of the same text in the same run: 64 MiB of random
// Base64 decoded whole (as one chunk) and as 1 MiB chunks (as the page sends them), plain and
// broken into lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "common/base64.hpp"

using velko::bench::best_seconds;

int main() {
  constexpr std::size_t kTextSize = 64u << 20;
  constexpr std::size_t kChunk = 1u << 20;
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937_64 random(7);
  std::string text(kTextSize, 'A');
  for (char& c : text) c = kDigits[random() % 64];
  std::size_t sink = 0;
  // memcpy into a buffer already in memory, and into a new one: the decoder allocates its
  // output for every chunk, and for a large chunk the first touch of those pages (done by the
  // kernel, not the decoder) is a large part of the time.
  std::vector<char> warm(kTextSize, 1);
  const double memcpy_warm_s = best_seconds(5, [&] { std::memcpy(warm.data(), text.data(), text.size()); });
  const double memcpy_fresh_s = best_seconds(5, [&] {
    const auto fresh = std::make_unique_for_overwrite<char[]>(kTextSize);
    std::memcpy(fresh.get(), text.data(), text.size());
    sink += static_cast<unsigned char>(fresh[kTextSize / 2]);
  });
  const double memcpy_chunked_s = best_seconds(5, [&] {
    std::vector<char> piece(kChunk);
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
      std::memcpy(piece.data(), text.data() + at, kChunk);
      sink += static_cast<unsigned char>(piece[at % kChunk]);
    }
  });

  const double whole_s = best_seconds(5, [&] { sink += velko::decode_base64(text)->size(); });
  const double chunked_s = best_seconds(5, [&] {
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
      sink += velko::decode_base64(std::string_view(text).substr(at, kChunk))->size();
    }
  });
  // The same text with a line break every 76 characters, which leaves the wide path.
  std::string wrapped;
  for (std::size_t at = 0; at < text.size(); at += 76) wrapped.append(text, at, 76).push_back('\n');
  const double wrapped_s = best_seconds(5, [&] {
    for (std::size_t at = 0; at < wrapped.size(); at += kChunk) {
      sink += velko::decode_base64(std::string_view(wrapped).substr(at, kChunk))->size();
    }
  });

  const double mib = static_cast<double>(kTextSize) / (1u << 20);
  const double wrapped_mib = static_cast<double>(wrapped.size()) / (1u << 20);
  const double base = mib / memcpy_warm_s;
  const auto line = [&](const char* what, double rate) {
    std::printf("%-40s %8.0f MiB/s  %5.2f x warm memcpy\n", what, rate, rate / base);
  };
  std::printf("64 MiB of random Base64 text, best of several runs; rates per byte of text\n");
  line("memcpy, warm 64 MiB destination", base);
  line("memcpy, new 64 MiB destination", mib / memcpy_fresh_s);
  line("memcpy, 1 MiB pieces", mib / memcpy_chunked_s);
  line("decode, one 64 MiB chunk", mib / whole_s);
  line("decode, 1 MiB chunks", mib / chunked_s);
  line("decode, 76-character lines, 1 MiB chunks", wrapped_mib / wrapped_s);
  std::printf("goal: decode at least 0.25 x memcpy\n");
  return sink == 0 ? 1 : 0;
}
