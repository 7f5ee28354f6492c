// Helpers for the Windows update tests: a private temporary folder for the code under test, a
// recording application, Base64 text, and the fixtures of make-windows-fixtures.sh.
#pragma once

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/app_handle.hpp"
#include "tests/os/win_test_support.hpp"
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

class RecordingBackend : public host::AppHandle::Backend {
 public:
  bool emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event + " " + payload_json);
    return true;
  }
  bool request_exit(int exit_code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back(exit_code);
    changed_.notify_all();
    return true;
  }
  // The tests have no event loop: the task runs at once, on the calling thread.
  bool post_to_main_thread(std::function<void()> task) override {
    task();
    return true;
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  bool wait_for_exits(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return exits_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
  std::vector<int> exits_;
};

struct App {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  host::AppHandle handle{backend};
};

inline std::string encode_base64(std::string_view bytes) {
  constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kDigits[group >> shift & 63]);
  }
  if (i < bytes.size()) {
    unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    text.push_back(kDigits[group >> 18 & 63]);
    text.push_back(kDigits[group >> 12 & 63]);
    text.push_back(i + 1 < bytes.size() ? kDigits[group >> 6 & 63] : '=');
    text.push_back('=');
  }
  return text;
}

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
