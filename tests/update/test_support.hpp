// Helpers for the update tests: a private temporary folder for each test, a recording
// application backend, Base64 text for chunks, and the signed fixtures.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/recording_app.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "update/installer_files.hpp"
#include "update/signature.hpp"

namespace velko::test {

namespace fs = std::filesystem;

// A temporary folder for the code under test: TMPDIR points into a private folder, so the
// installer folder is created fresh for every test.
class PrivateTmp {
 public:
  PrivateTmp() : tmp_(dir_ / "tmp"), env_("TMPDIR", tmp_.string()) { fs::create_directory(tmp_); }
  const fs::path& tmp() const { return tmp_; }
  fs::path installer_folder() const { return tmp_ / "velko-update"; }
  fs::path installer(const std::string& name) const { return installer_folder() / name; }
  const TempDir& scratch() const { return dir_; }

 private:
  TempDir dir_;
  fs::path tmp_;
  ScopedEnv env_;
};

inline mode_t mode_of(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  return info.st_mode & 07777;
}

// Opens any file as an installer, bypassing the installer folder's checks, for the verifiers.
inline update::InstallerFile open_as_installer(const fs::path& path) {
  update::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::runtime_error("cannot open " + path.string());
  return update::InstallerFile(std::move(fd), fs::file_size(path));
}

// The signed installers and keys of make-fixtures.sh. CTest builds them once before the tests
// that need them; a test binary run by hand builds them itself.
class Fixtures {
 public:
  static const Fixtures& get() {
    static const Fixtures fixtures;
    return fixtures;
  }

  fs::path path(const std::string& relative) const { return root_ / relative; }
  std::string key(const std::string& name) const { return read_file(root_ / "keys" / (name + ".asc")); }
  std::string fingerprint(const std::string& name) const {
    std::string text = read_file(root_ / "keys" / (name + ".fpr"));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

 private:
  Fixtures() : root_(VELKO_UPDATE_FIXTURES) {
    if (fs::exists(root_ / "done")) return;
    const std::string command = std::string("'") + VELKO_SOURCE_DIR + "/tests/update/make-fixtures.sh' '" +
                                root_.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("make-fixtures.sh failed");
  }
  fs::path root_;
};

// Publisher keys made of the named fixture keys; listed names are allowed to sign.
struct TestKeys {
  std::string text;
  update::PublisherKeys keys;

  TestKeys(const std::vector<std::string>& loaded, const std::vector<std::string>& listed) {
    for (const std::string& name : loaded) text += Fixtures::get().key(name);
    for (const std::string& name : listed) keys.fingerprints.push_back(Fixtures::get().fingerprint(name));
    keys.armoured_keys = text;
  }
  TestKeys(const TestKeys&) = delete;
  TestKeys& operator=(const TestKeys&) = delete;
};

}  // namespace velko::test
