// A private folder for one test, on every platform.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace velko::test {

// A folder of its own under the temporary folder, removed again with everything in it. Made
// under a fresh random name, so a folder left behind by a killed run is passed over rather than
// shared, and closed to other users, as the code under test expects of a folder that is its own.
class TempDir {
 public:
  TempDir() {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path parent = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "velko-test-%012llx", static_cast<unsigned long long>(random() >> 16));
      const fs::path candidate = parent / name;
      std::error_code error;
      // False, without an error, when the name is taken: only a folder made here is ours.
      if (!fs::create_directory(candidate, error) || error) continue;
      fs::permissions(candidate, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, error);
      if (error) {
        fs::remove(candidate, error);
        throw std::runtime_error("cannot close the test folder " + candidate.string());
      }
      path_ = candidate;
      return;
    }
    throw std::runtime_error("cannot make a test folder in " + parent.string());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace velko::test
