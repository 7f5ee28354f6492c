/*
 * Does the save, change and restore with the Win32 calls, where a null value pointer removes the
 * variable.
 */
#include "tests/support/scoped_env.hpp"

#include <windows.h>

#include <stdexcept>
#include <utility>

namespace velko::test {

std::optional<ScopedEnv::Text> read_environment(const ScopedEnv::Text& name) {
  // An empty value and an unset variable both read as length 0: only the error tells them apart.
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return ScopedEnv::Text();
  }
  // The size query counts the terminating null, the filling call does not: "abc" gives needed 4,
  // then length 3, and resize drops the spare character.
  ScopedEnv::Text value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), needed);
  if (length >= needed) throw std::runtime_error("an environment variable changed while it was read");
  value.resize(length);
  return value;
}

ScopedEnv::ScopedEnv(Text name, const std::optional<Text>& value)
    : name_(std::move(name)), old_(read_environment(name_)) {
  // Only a failed set throws; a failed removal is let pass, as the variable may already be unset.
  if (!SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr) && value) {
    throw std::runtime_error("cannot set an environment variable");
  }
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

}  // namespace velko::test
