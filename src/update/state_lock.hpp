// The one way command bodies hold the DownloadState lock.
#pragma once

#include <exception>
#include <mutex>

#include "update/update.hpp"

namespace velko::update {

// Holds the lock for its lifetime. When the body holding it is left by an exception, the state
// is marked poisoned before the lock is released (members are destroyed after the destructor's
// body), so no later command works on a record that was left half-changed.
class StateLock {
 public:
  explicit StateLock(DownloadState& state)
      : state_(state), lock_(state.lock), exceptions_at_start_(std::uncaught_exceptions()) {}
  ~StateLock() {
    if (std::uncaught_exceptions() > exceptions_at_start_) state_.poisoned = true;
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  DownloadState& state_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_at_start_;
};

}  // namespace velko::update
