// One variable of this process's environment, changed for a scope, on every platform.
#pragma once

#include <filesystem>
#include <optional>

namespace velko::test {

// Sets a variable (nullopt removes it) for the life of the object, then puts back what was
// there before, a variable that was unset staying unset. Names and values are the system's own
// strings, as std::filesystem::path holds them: bytes on POSIX, UTF-16 on Windows, so a path
// goes in as path.native() (or .string() / .wstring()) without a conversion that could fail.
class ScopedEnv {
 public:
  using Text = std::filesystem::path::string_type;

  ScopedEnv(Text name, const std::optional<Text>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Text name_;
  std::optional<Text> old_;
};

// The variable's value as this process's environment holds it now; nullopt when it is unset,
// which is not the same as empty.
std::optional<ScopedEnv::Text> read_environment(const ScopedEnv::Text& name);

}  // namespace velko::test
