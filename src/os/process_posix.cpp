#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "os/process.hpp"

extern char** environ;

namespace velko::os {
namespace {

std::string system_error_text(int error_number) { return std::generic_category().message(error_number); }

// Owns the two posix_spawn helper objects so every return path destroys them.
class SpawnSetup {
 public:
  SpawnSetup() {
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    attributes_ok_ = posix_spawnattr_init(&attributes_) == 0;
  }
  ~SpawnSetup() {
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
    if (attributes_ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool ready() const { return actions_ok_ && attributes_ok_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
  bool actions_ok_ = false;
  bool attributes_ok_ = false;
};

int null_stream(posix_spawn_file_actions_t* actions, int target, Stream stream, int flags) {
  if (stream != Stream::Null) return 0;
  return posix_spawn_file_actions_addopen(actions, target, "/dev/null", flags, 0);
}

// Gives the child's pid, or the error number of the failed start.
Result<pid_t> start(const SpawnOptions& options) {
  SpawnSetup setup;
  if (!setup.ready()) return fail(system_error_text(ENOMEM));

  int error = 0;
  std::string exec_path = options.program;
  if (options.executable_fd >= 0) {
    // dup2 onto itself clears close-on-exec in the child, so the descriptor is still open when
    // the kernel (or a script's interpreter) opens it again through /proc/self/fd.
    error = posix_spawn_file_actions_adddup2(setup.actions(), options.executable_fd, options.executable_fd);
    if (error != 0) return fail(system_error_text(error));
    exec_path = "/proc/self/fd/" + std::to_string(options.executable_fd);
  }
  if ((error = null_stream(setup.actions(), STDIN_FILENO, options.stdin_stream, O_RDONLY)) != 0 ||
      (error = null_stream(setup.actions(), STDOUT_FILENO, options.stdout_stream, O_WRONLY)) != 0 ||
      (error = null_stream(setup.actions(), STDERR_FILENO, options.stderr_stream, O_WRONLY)) != 0) {
    return fail(system_error_text(error));
  }

  // The event loop's threads may block signals or ignore SIGPIPE; a started program should
  // begin with the ordinary defaults instead of inheriting them.
  sigset_t no_signals;
  sigset_t all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(setup.attributes(), &no_signals);
  posix_spawnattr_setsigdefault(setup.attributes(), &all_signals);
  posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(options.arguments.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& argument : options.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (options.executable_fd >= 0) {
    error = posix_spawn(&pid, exec_path.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  } else {
    error = posix_spawnp(&pid, exec_path.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
  }
  if (error != 0) return fail(system_error_text(error));
  return pid;
}

// Waits for one particular child. Never waits for "any child": the webview's libraries reap
// their own children by pid and would lose them.
Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(system_error_text(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

// Waits until the child has ended or `limit` has passed, without reaping it, so its pid stays
// ours to kill. True when it has ended.
bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  const auto left_ms = [&] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
  };

  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    int ready = 0;
    do {
      pollfd entry{.fd = pidfd, .events = POLLIN, .revents = 0};
      ready = poll(&entry, 1, left_ms());
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    if (ready >= 0) return ready > 0;
  }
  // Kernels without process descriptors: look again every few milliseconds.
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      return true;
    }
    if (left_ms() == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::atomic<std::size_t> released_children{0};

// The children that run_and_wait calls are waiting for. A pid is listed only while its child
// has not been reaped, so it is still ours: a kill through the list never hits another process.
std::mutex waited_lock;
std::set<pid_t> waited;
// Set by end_waited_children(): what is started after it is ended at once.
bool ending = false;

class WaitedChild {
 public:
  explicit WaitedChild(pid_t pid) : pid_(pid) {
    std::lock_guard lock(waited_lock);
    waited.insert(pid_);
    if (ending) kill(pid_, SIGKILL);
  }
  ~WaitedChild() { forget(); }
  WaitedChild(const WaitedChild&) = delete;
  WaitedChild& operator=(const WaitedChild&) = delete;

  // Before the child is reaped. Tells whether the program was ending by then.
  bool forget() {
    std::lock_guard lock(waited_lock);
    waited.erase(pid_);
    return ending;
  }

 private:
  pid_t pid_;
};

// Waits for the child to end without reaping it.
void wait_until_ended(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

}  // namespace

void end_waited_children() {
  std::lock_guard lock(waited_lock);
  ending = true;
  for (const pid_t pid : waited) kill(pid, SIGKILL);
}

Result<int> run_and_wait(const SpawnOptions& options) {
  Result<pid_t> pid = start(options);
  if (!pid) return fail(std::move(pid).error());
  WaitedChild registered(*pid);
  bool ended = true;
  if (options.wait_limit.count() <= 0) {
    wait_until_ended(*pid);
  } else {
    ended = ended_within(*pid, options.wait_limit);
  }
  if (!ended) kill(*pid, SIGKILL);
  const bool ending_now = registered.forget();
  Result<int> code = wait_for(*pid);
  // It may have ended on its own just as the limit ran out, or as the program began to end;
  // then its code stands.
  if (code && *code == 128 + SIGKILL && (!ended || ending_now)) return fail(wait_limit_error(options));
  return code;
}

Status spawn_detached(const SpawnOptions& options) {
  Result<pid_t> pid = start(options);
  if (!pid) return fail(std::move(pid).error());
  // One small waiter per released child keeps the caller's thread free and leaves every other
  // child of the process to whoever started it.
  released_children.fetch_add(1);
  const pid_t child = *pid;
  try {
    std::thread([child] {
      (void)wait_for(child);
      released_children.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: wait here rather than leave a zombie behind. The child has been
    // started, so the start itself still succeeded.
    (void)wait_for(child);
    released_children.fetch_sub(1);
  }
  return ok();
}

std::size_t pending_released_children() { return released_children.load(); }

}  // namespace velko::os
