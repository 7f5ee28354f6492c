// Processes on Windows: CreateProcessW with an application name, so neither the shell nor a
// file-type association ever decides what runs, and a command line quoted so the child reads
// back exactly the arguments it was given.
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "os/command_line.hpp"
#include "os/process.hpp"
#include "os/win32.hpp"

namespace velko::os {
namespace {

// The longest command line CreateProcessW takes, in UTF-16 units with the final null.
constexpr std::size_t kMaxCommandLine = 32767;

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ends_with_folded(std::wstring_view text, std::wstring_view lower_suffix) {
  if (text.size() < lower_suffix.size()) return false;
  const std::wstring_view tail = text.substr(text.size() - lower_suffix.size());
  return std::equal(tail.begin(), tail.end(), lower_suffix.begin(),
                    [](wchar_t a, wchar_t b) { return std::towlower(a) == b; });
}

// A name is looked up in the absolute folders of PATH only. CreateProcessW's own search would
// first try the program's folder and the current folder, where anyone may have left a file of
// that name.
Result<std::wstring> find_program(const std::wstring& program) {
  if (program.empty()) return fail(error_text(ERROR_FILE_NOT_FOUND));
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring search(size, L'\0');
  if (size != 0) search.resize(GetEnvironmentVariableW(L"PATH", search.data(), size));
  std::size_t start = 0;
  while (start < search.size()) {
    std::size_t end = search.find(L';', start);
    if (end == std::wstring::npos) end = search.size();
    std::wstring folder = search.substr(start, end - start);
    start = end + 1;
    const bool absolute = folder.size() >= 3 && ((folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) ||
                                                 (folder[0] == L'\\' && folder[1] == L'\\'));
    if (!absolute) continue;
    if (folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    for (const wchar_t* suffix : {L".exe", L""}) {
      std::wstring candidate = folder + program + suffix;
      if (is_file(candidate)) return candidate;
    }
  }
  return fail(error_text(ERROR_FILE_NOT_FOUND));
}

// The path of an open file, as CreateProcessW takes it.
Result<std::wstring> path_of_open_file(int descriptor) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  if (handle == INVALID_HANDLE_VALUE) return fail(error_text(ERROR_INVALID_HANDLE));
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return fail(last_error_text());
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') return path.substr(4);
  return path;
}

// An inheritable handle for one of the child's standard streams: the null device, or a copy of
// ours. None when we have none (a GUI program often has no console streams at all).
Result<UniqueHandle> child_stream(Stream stream, DWORD which, DWORD access) {
  if (stream == Stream::Null) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle null_device(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_device) return fail(last_error_text());
    return null_device;
  }
  const HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

// Owns an attribute list that names exactly the handles the child may inherit: without it,
// every inheritable handle of the program would leak into every child.
class InheritList {
 public:
  Status init(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    if (handles_.empty()) return ok();
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return fail(last_error_text());
    }
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return fail(last_error_text());
    }
    return ok();
  }
  ~InheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
  bool empty() const { return handles_.empty(); }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<unsigned char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Result<UniqueHandle> start(const SpawnOptions& options) {
  Result<std::wstring> program = widen(options.program);
  if (!program) return fail(std::move(program).error());
  Result<std::wstring> application =
      options.executable_fd >= 0 ? path_of_open_file(options.executable_fd) : find_program(*program);
  if (!application) return fail(std::move(application).error());
  // CreateProcessW hands these to the command interpreter: that would be a shell after all.
  if (ends_with_folded(*application, L".bat") || ends_with_folded(*application, L".cmd")) {
    return fail(error_text(ERROR_BAD_EXE_FORMAT));
  }

  std::vector<std::wstring> arguments;
  arguments.reserve(options.arguments.size());
  for (const std::string& argument : options.arguments) {
    Result<std::wstring> wide = widen(argument);
    if (!wide) return fail(std::move(wide).error());
    arguments.push_back(std::move(*wide));
  }
  std::wstring line = command_line(*program, arguments);
  if (line.size() >= kMaxCommandLine) return fail(error_text(ERROR_FILENAME_EXCED_RANGE));

  Result<UniqueHandle> input = child_stream(options.stdin_stream, STD_INPUT_HANDLE, GENERIC_READ);
  if (!input) return fail(std::move(input).error());
  Result<UniqueHandle> output = child_stream(options.stdout_stream, STD_OUTPUT_HANDLE, GENERIC_WRITE);
  if (!output) return fail(std::move(output).error());
  Result<UniqueHandle> error = child_stream(options.stderr_stream, STD_ERROR_HANDLE, GENERIC_WRITE);
  if (!error) return fail(std::move(error).error());

  std::vector<HANDLE> inherited;
  for (const UniqueHandle* handle : {&*input, &*output, &*error}) {
    if (*handle) inherited.push_back(handle->get());
  }
  InheritList inherit;
  if (Status made = inherit.init(inherited); !made) return fail(std::move(made).error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input->get();
  startup.StartupInfo.hStdOutput = output->get();
  startup.StartupInfo.hStdError = error->get();
  startup.lpAttributeList = inherit.get();
  PROCESS_INFORMATION process{};
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (inherit.empty() ? 0 : EXTENDED_STARTUPINFO_PRESENT);
  if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, inherit.empty() ? FALSE : TRUE, flags,
                      nullptr, nullptr, &startup.StartupInfo, &process)) {
    return fail(last_error_text());
  }
  CloseHandle(process.hThread);
  return UniqueHandle(process.hProcess);
}

// The exit code the process ends with, or nothing when the limit passed first.
Result<std::optional<int>> wait_for(const UniqueHandle& process, DWORD limit) {
  const DWORD waited = WaitForSingleObject(process.get(), limit);
  if (waited == WAIT_TIMEOUT) return std::optional<int>();
  if (waited != WAIT_OBJECT_0) return fail(last_error_text());
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return fail(last_error_text());
  return std::optional<int>(static_cast<int>(code));
}

// The exit code a child killed at its wait limit is given, so it can be told from one that
// ended on its own just as the limit ran out.
constexpr UINT kKilledAtLimit = 0xC000013A;  // STATUS_CONTROL_C_EXIT, as a console child stopped by force

// The children that run_and_wait calls are waiting for; their handles stay open while listed.
std::mutex waited_lock;
std::set<HANDLE> waited;
bool ending = false;  // set by end_waited_children(): what is started after it is ended at once

class WaitedChild {
 public:
  explicit WaitedChild(HANDLE process) : process_(process) {
    std::lock_guard lock(waited_lock);
    waited.insert(process_);
    if (ending) TerminateProcess(process_, kKilledAtLimit);
  }
  ~WaitedChild() {
    std::lock_guard lock(waited_lock);
    waited.erase(process_);
  }
  WaitedChild(const WaitedChild&) = delete;
  WaitedChild& operator=(const WaitedChild&) = delete;

 private:
  HANDLE process_;
};

}  // namespace

void end_waited_children() {
  std::lock_guard lock(waited_lock);
  ending = true;
  for (const HANDLE process : waited) TerminateProcess(process, kKilledAtLimit);
}

Result<int> run_and_wait(const SpawnOptions& options) {
  Result<UniqueHandle> process = start(options);
  if (!process) return fail(std::move(process).error());
  const WaitedChild registered(process->get());
  const auto limit = options.wait_limit.count();
  // The largest finite wait is one below INFINITE.
  const DWORD wait = limit <= 0 ? INFINITE : static_cast<DWORD>(std::min<long long>(limit, INFINITE - 1));
  Result<std::optional<int>> ended = wait_for(*process, wait);
  if (!ended) return fail(std::move(ended).error());
  if (*ended && **ended == static_cast<int>(kKilledAtLimit)) return fail(wait_limit_error(options));
  if (*ended) return **ended;

  TerminateProcess(process->get(), kKilledAtLimit);
  // Waited for until it is gone: nothing is left running once the call returns.
  Result<std::optional<int>> code = wait_for(*process, INFINITE);
  if (code && *code && **code != static_cast<int>(kKilledAtLimit)) return **code;
  return fail(wait_limit_error(options));
}

Status spawn_detached(const SpawnOptions& options) {
  Result<UniqueHandle> process = start(options);
  if (!process) return fail(std::move(process).error());
  // Windows keeps no record of an ended child that someone must collect: closing our handle
  // releases it completely.
  return ok();
}

std::size_t pending_released_children() { return 0; }

}  // namespace velko::os
