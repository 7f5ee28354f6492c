// The installer folder "velko-update" in the current user's temporary folder, and the installer
// file in it. The temporary folder may be shared by every user of the machine, so the folder
// must be ours alone before anything is written into or started from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "update/unique_fd.hpp"

namespace velko::update {

inline constexpr std::string_view kInstallerFolderName = "velko-update";

// The current user's temporary folder: $TMPDIR when it is set and absolute, else /tmp.
std::string temporary_folder();

// Creates the installer folder if needed, makes sure it is safe, and creates the file `name`
// in it (or truncates it to length 0). Gives the file's full path. Here and below, anything at
// the name but a plain file of this user with exactly one link is refused with kUnsafeFolder.
Result<std::string> create_installer_file(std::string_view name);

// Appends all of `bytes` to the existing file at `path` (never creates it).
Status append_to_installer(const std::string& path, std::string_view bytes);

// The installer opened once for reading: its size, signature and start all go through this one
// handle, so the file that was checked is the file that is started.
class InstallerFile {
 public:
  InstallerFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  std::uint64_t size() const { return size_; }
  // Reads exactly `length` bytes at `offset`; a short read fails.
  Status read_exact(std::uint64_t offset, void* out, std::size_t length) const;
  // Lets the owner execute the file (needed before a self-contained program can be started).
  Status make_executable() const;
  int native_handle() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

// Opens the file at `path` (made by create_installer_file) for reading. Fails with
// "unsafe installer folder" or the system's error text.
Result<InstallerFile> open_installer(const std::string& path);

inline constexpr std::string_view kUnsafeFolder = "unsafe installer folder";

}  // namespace velko::update
