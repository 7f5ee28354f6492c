#include "update/launch.hpp"

#include <cstdlib>
#include <system_error>
#include <thread>

namespace velko::update {

os::SpawnOptions launch_plan(const std::string& path, InstallerKind kind, int executable_fd) {
  os::SpawnOptions options{
      .stdin_stream = os::Stream::Inherit,
      .stdout_stream = os::Stream::Null,
      .stderr_stream = os::Stream::Null,
  };
  switch (kind) {
    case InstallerKind::Exe:
    case InstallerKind::Msi:
      options.program = path;
      options.arguments = {"/S", "/UPDATE", "/R"};
      options.executable_fd = executable_fd;
      break;
    case InstallerKind::AppImage:
      options.program = path;
      options.executable_fd = executable_fd;
      break;
    case InstallerKind::Deb:
      options.program = "xdg-open";
      options.arguments = {path};
      break;
  }
  return options;
}

Status start_installer(const InstallerFile& file, const std::string& path, InstallerKind kind) {
  if (kind == InstallerKind::AppImage) {
    if (Status made = file.make_executable(); !made) return made;
  }
  return os::spawn_detached(launch_plan(path, kind, file.native_handle()));
}

void schedule_exit(const app::AppHandle& app, std::chrono::milliseconds delay) {
  const auto end = [](const app::AppHandle& handle) {
    if (!handle.request_exit(0)) std::_Exit(0);
  };
  try {
    std::thread([app, end, delay] {
      std::this_thread::sleep_for(delay);
      end(app);
    }).detach();
  } catch (const std::system_error&) {
    // The installer is already running; ending now without the grace period beats running on.
    end(app);
  }
}

}  // namespace velko::update
