// Reading and writing whole files, for tests on every platform; both throw rather than let a
// test go on with what it did not mean to read or write.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velko::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Replaces the file's content; `executable` makes it a program its owner and others may run (a
// stand-in client, a script), where the system has such a mode.
inline void write_file(const fs::path& path, const std::string& content, bool executable = false) {
  {  // closed before the mode changes: a program still open for writing cannot be started
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  }
  if (executable) fs::permissions(path, fs::perms(0755));
}

}  // namespace velko::test
