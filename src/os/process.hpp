// Starting outside programs: the speech client, its probe and the installers. No shell is
// involved; every argument reaches the child as one argv entry.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace velko::os {

enum class Stream { Inherit, Null };

struct SpawnOptions {
  // A name is looked up on the search path; a text containing '/' is used as a path.
  std::string program{};
  std::vector<std::string> arguments{};  // argv[1...]
  Stream stdin_stream = Stream::Inherit;
  Stream stdout_stream = Stream::Inherit;
  Stream stderr_stream = Stream::Inherit;
  // When >= 0 the child executes this open file instead of looking `program` up, so the file
  // that was checked is the file that runs; `program` is then only argv[0].
  int executable_fd = -1;
  // How long run_and_wait may wait; 0 waits for as long as the child runs. Past it the child is
  // killed and reaped, and the call fails, so a hung program cannot hold its caller for good.
  std::chrono::milliseconds wait_limit{0};
};

// The error of run_and_wait for a child that ran past its wait limit; the same on every system.
inline std::string wait_limit_error(const SpawnOptions& options) {
  return options.program + " did not exit within " + std::to_string(options.wait_limit.count()) + " ms";
}

// Starts the program and waits for it. Gives the exit code (128 + signal number when it was
// killed by a signal), the system's error text when it could not be started, or, when it ran
// past `wait_limit`, wait_limit_error() once it has been killed and reaped.
Result<int> run_and_wait(const SpawnOptions& options);

// Starts the program and releases it at once. The child is reaped in the background, so
// released children never linger as zombies and the caller never blocks on them.
Status spawn_detached(const SpawnOptions& options);

// Released children that have not been reaped yet (for tests and diagnostics).
std::size_t pending_released_children();

// Ends every child that a run_and_wait call is waiting for at this moment, as its wait limit
// would; those calls then fail with wait_limit_error(). For a program about to end: a child it
// was waiting for, such as a hung speech client, must not be left behind running.
void end_waited_children();

}  // namespace velko::os
