#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "update/installer_files.hpp"

namespace velko::update {
namespace {

std::string system_error_text() { return std::strerror(errno); }

// Every folder this creates is for this user alone.
Status make_folder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return ok();
  const int error = errno;
  const std::size_t slash = folder.rfind('/');
  if (error != ENOENT || slash == 0 || slash == std::string::npos) return fail(std::strerror(error));
  if (Status parent = make_folder(folder.substr(0, slash)); !parent) return parent;
  if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return ok();
  return fail(system_error_text());
}

// Opens the installer folder without following a link planted at its name, and accepts it only
// when it is a folder of this user that no one else may enter: otherwise another user could
// swap the installer between its check and its start.
Result<UniqueFd> open_folder(const std::string& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(std::string(kUnsafeFolder));
    return fail(system_error_text());
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return fail(system_error_text());
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
    return fail(std::string(kUnsafeFolder));
  }
  return fd;
}

// Accepts an open installer only as a plain file of this user with no other name. A hard link
// planted at the name would turn the truncation and the appends on a file elsewhere, and a FIFO
// or socket would block or divert them.
Status check_installer_file(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return fail(system_error_text());
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != geteuid()) {
    return fail(std::string(kUnsafeFolder));
  }
  return ok();
}

// Opens `name` in the installer folder without following a link and without waiting for the
// other end of a FIFO, and keeps it only when it passes check_installer_file.
Result<UniqueFd> open_installer_at(int folder, const std::string& name, int flags) {
  UniqueFd file(openat(folder, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file) {
    // A symbolic link at the name, or a FIFO or socket with no one at the other end.
    if (errno == ELOOP || errno == ENXIO) return fail(std::string(kUnsafeFolder));
    return fail(system_error_text());
  }
  if (Status safe = check_installer_file(file.get()); !safe) return fail(std::move(safe).error());
  return file;
}

struct PathParts {
  std::string folder;
  std::string name;
};

PathParts split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

}  // namespace

namespace {

std::string absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  std::string folder = value != nullptr && value[0] == '/' ? value : "";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// /tmp is shared by every user, and anyone may take a name there first: a folder of the name
// this user would use, made by someone else (or a link), must not stop this user's updates. So
// the name is used only when it is a folder of this user's own that no one else may enter, and
// otherwise a new folder of a name no one can know beforehand is made, once per process.
std::string own_folder_in_tmp() {
  static std::mutex made_lock;
  static std::string made;
  const std::string own = "/tmp/velko-" + std::to_string(geteuid());
  if (mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) {
    if (open_folder(own)) return own;
  }
  std::lock_guard lock(made_lock);
  if (made.empty()) {
    std::string fresh = own + "-XXXXXX";
    if (mkdtemp(fresh.data()) != nullptr) made = fresh;
  }
  // Nothing could be made: the name is given anyway, and its check says what is wrong.
  return made.empty() ? own : made;
}

}  // namespace

std::string temporary_folder() {
  if (std::string folder = absolute_variable("TMPDIR"); !folder.empty()) return folder;
  // Made by the system for this user alone, 0700, and gone when the user's last session ends.
  if (std::string folder = absolute_variable("XDG_RUNTIME_DIR"); !folder.empty()) return folder;
  return own_folder_in_tmp();
}

Result<std::string> create_installer_file(std::string_view name) {
  std::string folder = temporary_folder();
  if (folder.back() != '/') folder += '/';
  folder += kInstallerFolderName;
  if (Status made = make_folder(folder); !made) return fail(std::move(made).error());
  Result<UniqueFd> dir = open_folder(folder);
  if (!dir) return fail(std::move(dir).error());

  const std::string file_name(name);
  // Truncated only once it is known to be ours alone: O_TRUNC would act before any check.
  Result<UniqueFd> file = open_installer_at(dir->get(), file_name, O_WRONLY | O_CREAT);
  if (!file) return fail(std::move(file).error());
  if (ftruncate(file->get(), 0) != 0) return fail(system_error_text());
  if (file->close() != 0) return fail(system_error_text());
  return folder + '/' + file_name;
}

Status append_to_installer(const std::string& path, std::string_view bytes) {
  return append_blocks_to_installer(path, [bytes](const auto& write) { return write(bytes); });
}

Status append_blocks_to_installer(
    const std::string& path, const std::function<Status(const std::function<Status(std::string_view)>&)>& produce) {
  const PathParts parts = split(path);
  Result<UniqueFd> dir = open_folder(parts.folder);
  if (!dir) return fail(std::move(dir).error());
  Result<UniqueFd> opened = open_installer_at(dir->get(), parts.name, O_WRONLY | O_APPEND);
  if (!opened) return fail(std::move(opened).error());
  UniqueFd file = std::move(*opened);

  auto write_all = [&file](std::string_view bytes) -> Status {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t written = write(file.get(), next, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail(system_error_text());
      }
      next += written;
      left -= static_cast<std::size_t>(written);
    }
    return ok();
  };
  if (Status produced = produce(write_all); !produced) return produced;
  // A failed close can mean the bytes never reached the file.
  if (file.close() != 0) return fail(system_error_text());
  return ok();
}

Result<InstallerFile> open_installer(const std::string& path) {
  const PathParts parts = split(path);
  Result<UniqueFd> dir = open_folder(parts.folder);
  if (!dir) return fail(std::move(dir).error());
  Result<UniqueFd> file = open_installer_at(dir->get(), parts.name, O_RDONLY);
  if (!file) return fail(std::move(file).error());
  struct stat info {};
  if (fstat(file->get(), &info) != 0) return fail(system_error_text());
  return InstallerFile(std::move(*file), static_cast<std::uint64_t>(info.st_size));
}

Status InstallerFile::read_exact(std::uint64_t offset, void* out, std::size_t length) const {
  auto* next = static_cast<char*>(out);
  while (length > 0) {
    const ssize_t got = pread(fd_.get(), next, length, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text());
    }
    if (got == 0) return fail("file ended early");
    next += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return ok();
}

Status InstallerFile::make_executable() const {
  if (fchmod(fd_.get(), 0500) != 0) return fail(system_error_text());
  return ok();
}

namespace {

// Copies all `size` bytes of `from`, from its start, to the end of `to`.
Status copy_bytes(int from, int to, std::uint64_t size) {
  off_t offset = 0;
  std::uint64_t left = size;
  while (left > 0) {
    const std::size_t portion = left > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(left);
    ssize_t copied = copy_file_range(from, &offset, to, nullptr, portion, 0);
    if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      // File systems that cannot copy within the kernel: through a buffer.
      char buffer[64 * 1024];
      copied = pread(from, buffer, std::min(sizeof buffer, portion), offset);
      if (copied > 0) {
        for (ssize_t written = 0; written < copied;) {
          const ssize_t now = write(to, buffer + written, static_cast<std::size_t>(copied - written));
          if (now < 0 && errno == EINTR) continue;
          if (now < 0) return fail(system_error_text());
          written += now;
        }
        offset += copied;
      }
    }
    if (copied < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text());
    }
    if (copied == 0) return fail("file ended early");
    left -= static_cast<std::uint64_t>(copied);
  }
  return ok();
}

}  // namespace

Result<StartableInstaller> place_for_start(InstallerFile file, const std::string& path) {
  const PathParts parts = split(path);
  // The installer folder is checked to be ours alone, so no one else can plant anything in it,
  // and the new folder gets a name that a process watching for the start cannot know before.
  Result<UniqueFd> dir = open_folder(parts.folder);
  if (!dir) return fail(std::move(dir).error());
  std::string folder = parts.folder + "/started-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return fail(system_error_text());
  Result<UniqueFd> own = open_folder(folder);
  if (!own) return fail(std::move(own).error());

  UniqueFd copy(openat(own->get(), parts.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!copy) return fail(system_error_text());
  if (Status copied = copy_bytes(file.native_handle(), copy.get(), file.size()); !copied) return fail(copied.error());
  if (fchmod(copy.get(), 0400) != 0) return fail(system_error_text());
  // Opened again for reading through the descriptor itself, never by name; a program cannot be
  // started from a file that is still open for writing.
  UniqueFd held(open(("/proc/self/fd/" + std::to_string(copy.get())).c_str(), O_RDONLY | O_CLOEXEC));
  if (!held) return fail(system_error_text());
  if (copy.close() != 0) return fail(system_error_text());
  struct stat info {};
  if (fstat(held.get(), &info) != 0) return fail(system_error_text());
  return StartableInstaller{.path = folder + '/' + parts.name,
                            .file = InstallerFile(std::move(held), static_cast<std::uint64_t>(info.st_size)),
                            .copied = true};
}

}  // namespace velko::update
