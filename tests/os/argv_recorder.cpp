// Child program for the process tests: appends its whole argument vector, argv[0] included, to
// the file named by VELKO_ARGV_LOG as one record: the count, then each argument, every field
// followed by a NUL byte, so empty arguments and blanks survive.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* log = std::getenv("VELKO_ARGV_LOG");
  if (log == nullptr) return 2;
  std::string record = std::to_string(argc);
  record.push_back('\0');
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record.push_back('\0');
  }
  std::FILE* file = std::fopen(log, "ab");
  if (file == nullptr) return 3;
  const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
  return std::fclose(file) == 0 && written ? 0 : 4;
}
