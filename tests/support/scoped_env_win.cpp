#include "tests/support/scoped_env.hpp"

#include <windows.h>

#include <stdexcept>
#include <utility>

namespace velko::test {

ScopedEnv::ScopedEnv(Text name, const std::optional<Text>& value) : name_(std::move(name)) {
  // An empty value and an unset variable both read as length 0: only the error tells them apart.
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
  if (needed > 0) {
    Text old(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name_.c_str(), old.data(), needed);
    if (length < needed) {
      old.resize(length);
      old_ = std::move(old);
    }
  } else if (GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    old_ = Text();
  }
  if (!SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr) && value) {
    throw std::runtime_error("cannot set an environment variable");
  }
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

}  // namespace velko::test
