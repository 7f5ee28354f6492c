// Helpers shared by the tests that start real child processes: a private temporary folder,
// reading the argument records the recording children write, and a look at this process's
// children in /proc.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/process.hpp"

namespace velko::test {

// A folder of its own under the temporary folder, removed again with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velko-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& content, bool executable = false) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  if (executable) std::filesystem::permissions(path, std::filesystem::perms(0755));
}

// Records of "count NUL arg NUL arg NUL ..." one after another; each record is one argv.
inline std::vector<std::vector<std::string>> read_argv_records(const std::filesystem::path& path) {
  const std::string content = read_file(path);
  std::vector<std::string> fields;
  std::string::size_type begin = 0;
  while (begin < content.size()) {
    const std::string::size_type end = content.find('\0', begin);
    if (end == std::string::npos) throw std::runtime_error("argv record without final NUL");
    fields.push_back(content.substr(begin, end - begin));
    begin = end + 1;
  }
  std::vector<std::vector<std::string>> records;
  for (std::size_t i = 0; i < fields.size();) {
    const std::size_t count = std::stoul(fields[i++]);
    if (i + count > fields.size()) throw std::runtime_error("argv record cut short");
    records.emplace_back(fields.begin() + static_cast<std::ptrdiff_t>(i),
                         fields.begin() + static_cast<std::ptrdiff_t>(i + count));
    i += count;
  }
  return records;
}

// Children of this process that have exited but were never waited for.
inline std::vector<pid_t> zombie_children() {
  std::vector<pid_t> zombies;
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const std::string::size_type close = stat.rfind(')');
    if (close == std::string::npos) continue;  // gone while we looked
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self && state == 'Z') zombies.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return zombies;
}

// Waits until every released child has been reaped; false when that takes unreasonably long.
inline bool wait_for_released_children() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (os::pending_released_children() != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Points one of this process's standard streams somewhere else until destroyed, so a child that
// inherits it can be observed.
class StreamRedirect {
 public:
  StreamRedirect(int target, const std::filesystem::path& file, int flags) : target_(target) {
    std::fflush(nullptr);
    saved_ = dup(target);
    const int fd = open(file.c_str(), flags | O_CLOEXEC, 0644);
    dup2(fd, target);
    close(fd);
  }
  ~StreamRedirect() {
    std::fflush(nullptr);
    dup2(saved_, target_);
    close(saved_);
  }
  StreamRedirect(const StreamRedirect&) = delete;
  StreamRedirect& operator=(const StreamRedirect&) = delete;

 private:
  int target_;
  int saved_;
};

}  // namespace velko::test
