// The installer folder "velko-update" in the current user's temporary folder, and the installer
// file in it. The temporary folder may be shared by every user of the machine, so the folder
// must be ours alone before anything is written into or started from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"
#include "update/unique_fd.hpp"

namespace velko::update {

inline constexpr std::string_view kInstallerFolderName = "velko-update";

// The current user's temporary folder, one that no other user can make or hold. On Linux:
// $TMPDIR when it is set and absolute, else the user's runtime folder ($XDG_RUNTIME_DIR, when
// absolute), else /tmp/velko-<uid> when that is a folder of this user's own that no one else
// may enter (made if missing), else a new private folder /tmp/velko-<uid>-XXXXXX made once for
// the process.
std::string temporary_folder();

// Creates the installer folder if needed, makes sure it is safe, and creates the file `name`
// in it (or truncates it to length 0). Gives the file's full path. Here and below, anything at
// the name but a plain file of this user with exactly one link is refused with kUnsafeFolder.
Result<std::string> create_installer_file(std::string_view name);

// Appends all of `bytes` to the existing file at `path` (never creates it).
Status append_to_installer(const std::string& path, std::string_view bytes);

// Opens the existing file at `path` for appending (never creates it), lets `produce` write any
// number of blocks through the writer it is given, and closes the file: one open and one close
// for all of them. An error of the writer or of `produce` ends it and is passed on.
Status append_blocks_to_installer(
    const std::string& path,
    const std::function<Status(const std::function<Status(std::string_view)>& write)>& produce);

// The installer opened once for reading: its size, signature and start all go through this one
// handle, so the file that was checked is the file that is started.
class InstallerFile {
 public:
  InstallerFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  std::uint64_t size() const { return size_; }
  // Reads exactly `length` bytes at `offset`; a short read fails.
  Status read_exact(std::uint64_t offset, void* out, std::size_t length) const;
  // Lets the owner execute the file, and no one write it (needed before a self-contained program
  // can be started).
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

// A checked installer as it is to be started: the path it is started by and the file held open.
struct StartableInstaller {
  std::string path;
  InstallerFile file;
  bool copied;  // a new file holding what `file` held: verify it again before starting it
};

// Puts the installer at `path`, held as `file`, where it can be started. The name at `path`
// stays within reach: a later velko_update_begin of the same name truncates it, and an opener
// such as a package installer reads its file by name, maybe after the program has ended.
// Where the system lets that file change under a started program, the bytes held are copied
// into a new file of the same name, in a new folder of a name no one can guess inside the
// installer folder, that only this user may enter and that nothing else names; the copy is
// held instead. Elsewhere the file is started as held (see the system's own file).
Result<StartableInstaller> place_for_start(InstallerFile file, const std::string& path);

}  // namespace velko::update
