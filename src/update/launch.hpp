// Starting a checked installer, and ending the application after it.
#pragma once

#include <chrono>
#include <string>

#include "common/result.hpp"
#include "app/app_handle.hpp"
#include "os/process.hpp"
#include "update/installer_files.hpp"
#include "update/installer_name.hpp"

namespace velko::update {

inline constexpr std::chrono::milliseconds kExitDelay{900};

// What to start for an installer of `kind` at `path`, opened as `executable_fd`. A package is
// opened by the desktop's handler; everything else runs from the descriptor that was checked.
os::SpawnOptions launch_plan(const std::string& path, InstallerKind kind, int executable_fd);

// Starts the plan and releases the child at once; the system's error text when it cannot.
Status start_installer(const InstallerFile& file, const std::string& path, InstallerKind kind);

// Asks the application to end with code 0 after `delay`, from a thread of its own; ends the
// process at once if the request can no longer reach the event loop.
void schedule_exit(const app::AppHandle& app, std::chrono::milliseconds delay = kExitDelay);

}  // namespace velko::update
