// SHA-256 throughput, the digest an AppImage's signature covers: 256 MiB hashed from memory in
// the 1 MiB blocks the verifier reads, and read from a file in the page cache and hashed in the
// same blocks (as the verifier does, on the UI thread), beside memcpy of the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "best_time.hpp"
#include "update/sha256.hpp"

using velko::bench::best_seconds;

int main() {
  constexpr std::size_t kSize = 256u << 20;
  constexpr std::size_t kBlock = 1u << 20;
  std::mt19937_64 random(7);
  std::vector<std::uint8_t> data(kSize);
  for (std::size_t i = 0; i < kSize; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(data.data() + i, &word, 8);
  }
  std::size_t sink = 0;

  std::vector<std::uint8_t> block(kBlock);
  const double memcpy_s = best_seconds(5, [&] {
    for (std::size_t at = 0; at < kSize; at += kBlock) {
      std::memcpy(block.data(), data.data() + at, kBlock);
      sink += block[at % kBlock];
    }
  });
  const double memory_s = best_seconds(5, [&] {
    velko::update::Sha256 hash;
    for (std::size_t at = 0; at < kSize; at += kBlock) hash.update(data.data() + at, kBlock);
    sink += hash.finish()[0];
  });

  char path[] = "/tmp/velko-sha256-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  unlink(path);
  for (std::size_t at = 0; at < kSize;) {
    const ssize_t wrote = write(fd, data.data() + at, kSize - at);
    if (wrote <= 0) {
      std::perror("write");
      return 1;
    }
    at += static_cast<std::size_t>(wrote);
  }
  bool read_failed = false;
  const double file_s = best_seconds(5, [&] {
    velko::update::Sha256 hash;
    for (std::size_t at = 0; at < kSize; at += kBlock) {
      if (pread(fd, block.data(), kBlock, static_cast<off_t>(at)) != static_cast<ssize_t>(kBlock)) read_failed = true;
      hash.update(block.data(), kBlock);
    }
    sink += hash.finish()[0];
  });
  close(fd);
  if (read_failed) {
    std::fprintf(stderr, "short read\n");
    return 1;
  }

  const double mib = static_cast<double>(kSize) / (1u << 20);
  std::printf("256 MiB of random bytes in 1 MiB blocks, best of 5 runs\n");
  std::printf("%-36s %8.0f MiB/s\n", "memcpy", mib / memcpy_s);
  std::printf("%-36s %8.0f MiB/s\n", "sha256 from memory", mib / memory_s);
  std::printf("%-36s %8.0f MiB/s  (%.0f ms for 256 MiB)\n", "sha256 of a cached file (pread)", mib / file_s,
              file_s * 1000);
  return sink == 0 ? 2 : 0;
}
