// Helpers shared by the tests that start real child processes: reading the argument records
// the recording children write, a look at this process's children in /proc, and standard
// streams pointed elsewhere.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "os/process.hpp"
#include "tests/support/files.hpp"

namespace velko::test {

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
    // Read without read_file: a process may be gone by now, and then it is no child of ours. Its
    // file then fails to read (ESRCH); streamed into a string, that ends the text instead of
    // throwing, as an iterator over the file would.
    std::ifstream in(entry.path() / "stat");
    std::ostringstream read;
    read << in.rdbuf();
    const std::string stat = read.str();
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
