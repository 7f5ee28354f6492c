// Helpers for the Windows update tests: a private temporary folder for the code under test, a
// recording application, Base64 text, and the fixtures of make-windows-fixtures.sh.
#pragma once

#include <fcntl.h>
#include <io.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/os/win_test_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/recording_app.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"
#include "update/installer_files.hpp"

namespace velko::test {

// TMP and TEMP point into a private folder, so the installer folder is made fresh per test and
// the test installer's report lands there too.
class PrivateTmp {
 public:
  PrivateTmp()
      : tmp_(make(dir_.path() / "tmp")), tmp_env_(L"TMP", tmp_.wstring()), temp_env_(L"TEMP", tmp_.wstring()) {}
  const fs::path& tmp() const { return tmp_; }
  fs::path installer_folder() const { return tmp_ / "velko-update"; }
  fs::path installer(const std::string& name) const { return installer_folder() / name; }
  const fs::path& scratch() const { return dir_.path(); }

 private:
  static fs::path make(const fs::path& path) {
    fs::create_directory(path);
    return path;
  }
  TempDir dir_;
  fs::path tmp_;
  ScopedEnv tmp_env_;
  ScopedEnv temp_env_;
};

// Opens any file as an installer, without the installer folder's checks, for the verifiers.
inline update::InstallerFile open_as_installer(const fs::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) throw std::runtime_error("no descriptor for " + path.string());
  return update::InstallerFile(update::UniqueFd(descriptor), fs::file_size(path));
}

// The installers, certificates and verdicts of make-windows-fixtures.sh, made by CTest once
// before the tests that need them.
class Fixtures {
 public:
  static const Fixtures& get() {
    static const Fixtures fixtures;
    return fixtures;
  }
  fs::path installer(const std::string& name) const { return root_ / "installers" / name; }
  std::string thumbprint(const std::string& certificate) const {
    std::string text = read_file(root_ / "pki" / (certificate + ".sha256"));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  // osslsigncode's verdict per installer: true when it accepts it.
  const std::map<std::string, bool>& oracle() const { return oracle_; }

 private:
  Fixtures() : root_(VELKO_WIN_UPDATE_FIXTURES) {
    std::istringstream lines(read_file(root_ / "oracle.txt"));
    std::string name, verdict;
    while (lines >> name >> verdict) oracle_[name] = verdict == "accept";
    if (oracle_.empty()) throw std::runtime_error("no fixtures: run make-windows-fixtures.sh first");
  }
  fs::path root_;
  std::map<std::string, bool> oracle_;
};

}  // namespace velko::test
