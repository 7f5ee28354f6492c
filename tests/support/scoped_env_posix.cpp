#include "tests/support/scoped_env.hpp"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace velko::test {
namespace {

void put(const ScopedEnv::Text& name, const std::optional<ScopedEnv::Text>& value) {
  const int failed = value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  if (failed != 0) throw std::runtime_error("cannot set the environment variable " + name);
}

}  // namespace

ScopedEnv::ScopedEnv(Text name, const std::optional<Text>& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  put(name_, value);
}

ScopedEnv::~ScopedEnv() {
  try {
    put(name_, old_);
  } catch (...) {
    // The name was accepted once; nothing a destructor could do about a second refusal.
  }
}

}  // namespace velko::test
