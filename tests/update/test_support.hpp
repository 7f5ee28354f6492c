// Helpers for the update tests: a private temporary folder for each test, a recording
// application backend, Base64 text for chunks, and the signed fixtures.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/app_handle.hpp"
#include "update/installer_files.hpp"
#include "update/signature.hpp"

namespace velko::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Sets an environment variable (or removes it, for nullopt) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A folder of its own, removed again with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velko-update-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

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

class RecordingBackend : public host::AppHandle::Backend {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  bool emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload_json});
    return emit_result;
  }
  bool request_exit(int exit_code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back({exit_code, std::chrono::steady_clock::now()});
    changed_.notify_all();
    return exit_result;
  }
  // The update commands answer on the calling thread; nothing here needs the loop.
  bool post_to_main_thread(std::function<void()> task) override {
    task();
    return true;
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  struct Exit {
    int code;
    std::chrono::steady_clock::time_point when;
  };
  std::vector<Exit> exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  // Waits until `count` exit requests have arrived or the timeout passed.
  bool wait_for_exits(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return exits_.size() >= count; });
  }

  bool emit_result = true;
  bool exit_result = true;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<Exit> exits_;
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
