/*
 * Reads and saves the variable's value through getenv before setenv or unsetenv changes it, and
 * the destructor writes the saved state back.
 */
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

std::optional<ScopedEnv::Text> read_environment(const ScopedEnv::Text& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied at once, since a later setenv or unsetenv may invalidate getenv's pointer.
  return ScopedEnv::Text(value);
}

// old_ reads name_, not the moved-from parameter, so name_ must stay declared first.
ScopedEnv::ScopedEnv(Text name, const std::optional<Text>& value)
    : name_(std::move(name)), old_(read_environment(name_)) {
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
