#include "update/update.hpp"

#include <functional>
#include <span>
#include <utility>

#include "common/base64.hpp"
#include "update/installer_files.hpp"
#include "update/installer_name.hpp"
#include "update/launch.hpp"
#include "update/progress.hpp"
#include "update/state_lock.hpp"
#include "common/utf8.hpp"

namespace velko::update {
namespace {

constexpr std::string_view kPoisoned = "state poisoned";
constexpr std::string_view kNoDownload = "no download in progress";
constexpr std::string_view kIncomplete = "incomplete download";
// Decoded bytes of a chunk go to the file in blocks of this size.
constexpr std::size_t kChunkWriteBlock = 64 * 1024;
// A chunk's text read from where it lies comes in pieces of this size.
constexpr std::size_t kChunkReadBlock = 64 * 1024;

std::string file_name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool sealed(DownloadState& slot) {
  StateLock locked(slot);
  return slot.sealed;
}

}  // namespace

Result<std::string> velko_update_begin(DownloadState& slot, const std::string& filename,
                                       std::optional<std::uint64_t> total) {
  // Before the name is even looked at: a sealed state touches no file at all.
  if (sealed(slot)) return fail(std::string(kInstallerStarted));
  Result<std::string> name = clean_installer_name(filename);
  if (!name) return fail(std::move(name).error());
  // The folder and the file are prepared without the lock; it guards only the record.
  Result<std::string> path = create_installer_file(*name);
  if (!path) return fail(std::move(path).error());
  {
    StateLock locked(slot);
    if (slot.poisoned) return fail(std::string(kPoisoned));
    slot.slot = InstallerDownload{.path = *path, .total = total.value_or(0), .received = 0};
  }
  return utf8_lossy(*path);
}

// Hands `use` the chunk's text piece by piece, from its start.
Status for_each_piece(const ChunkText& data, const std::function<Status(std::string_view)>& use) {
  if (!data.source) return use(data.whole);
  if (Status rewound = data.source->rewind(); !rewound) return rewound;
  std::string buffer(kChunkReadBlock, '\0');
  for (;;) {
    Result<std::size_t> got = data.source->read(std::span<char>(buffer.data(), buffer.size()));
    if (!got) return fail(std::move(got).error());
    if (*got == 0) return ok();
    if (Status used = use(std::string_view(buffer.data(), *got)); !used) return used;
  }
}

Result<std::uint64_t> velko_update_chunk(const app::AppHandle& app, DownloadState& slot, ChunkText data) {
  if (sealed(slot)) return fail(std::string(kInstallerStarted));
  // The whole text is checked before the state is looked at, so a bad chunk writes nothing;
  // its bytes are then decoded straight into the file a block at a time instead of into one
  // buffer of three quarters of the text. A text read from where it lies is read twice rather
  // than held. Bytes that came decoded have nothing left to check and go to the file as they
  // are read.
  if (!data.decoded) {
    Base64Checker checker;
    if (Status checked = for_each_piece(data, [&](std::string_view piece) { return checker.feed(piece); }); !checked) {
      return fail(std::move(checked).error());
    }
  }
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  {
    StateLock locked(slot);
    if (slot.sealed) return fail(std::string(kInstallerStarted));
    if (slot.poisoned) return fail(std::string(kPoisoned));
    if (!slot.slot) return fail(std::string(kNoDownload));
    InstallerDownload& download = *slot.slot;
    std::uint64_t decoded = 0;
    Status appended = append_blocks_to_installer(download.path, [&](const BlockSink& write) {
      const BlockSink count_and_write = [&](std::string_view bytes) {
        decoded += bytes.size();
        return write(bytes);
      };
      if (data.decoded) return for_each_piece(data, count_and_write);
      Base64BlockDecoder decoder(kChunkWriteBlock);
      if (Status fed =
              for_each_piece(data, [&](std::string_view piece) { return decoder.feed(piece, count_and_write); });
          !fed) {
        return fed;
      }
      return decoder.finish(count_and_write);
    });
    if (!appended) return fail(std::move(appended).error());
    download.received += decoded;
    received = download.received;
    total = download.total;
  }
  // A page that misses the event still gets the count in the answer.
  (void)app.emit(std::string(kProgressEvent), progress_payload(received, total));
  return received;
}

Result<std::string> install_with_publisher(const app::AppHandle& app, DownloadState& slot,
                                           const PublisherKeys& publisher) {
  InstallerDownload download;
  {
    StateLock locked(slot);
    if (slot.sealed) return fail(std::string(kInstallerStarted));
    if (slot.poisoned) return fail(std::string(kPoisoned));
    if (!slot.slot) return fail(std::string(kNoDownload));
    download = *slot.slot;
  }

  // One descriptor for the size, the signature and the start: the file cannot be swapped in
  // between.
  Result<InstallerFile> file = open_installer(download.path);
  if (!file) return fail(std::string(file.error() == kUnsafeFolder ? kUnsafeFolder : kIncomplete));
  if (file->size() == 0 || file->size() != download.received) return fail(std::string(kIncomplete));
  if (download.total != 0 && download.total != download.received) return fail("size mismatch");

  const std::optional<InstallerKind> kind = installer_kind(file_name_of(download.path));
  if (!kind) return fail("unsupported installer kind");
  if (Status verified = verify_installer(*file, *kind, publisher); !verified) {
    return fail(std::string(kSignatureFailure));
  }
  // What is started must be out of reach of the update commands and of whatever else writes to
  // the installer's name; where it had to be copied for that, the copy is what is verified.
  Result<StartableInstaller> placed = place_for_start(std::move(*file), download.path);
  if (!placed) return fail(std::move(placed).error());
  if (placed->copied) {
    if (Status verified = verify_installer(placed->file, *kind, publisher); !verified) {
      return fail(std::string(kSignatureFailure));
    }
  }
  if (Status started = start_installer(placed->file, placed->path, *kind); !started) {
    return fail(std::move(started).error());
  }
  {
    StateLock locked(slot);
    slot.sealed = true;
  }
  schedule_exit(app, slot.exit_delay);
  return utf8_lossy(placed->path);
}

Result<std::string> velko_update_install(const app::AppHandle& app, DownloadState& slot) {
  return install_with_publisher(app, slot, compiled_in_publisher_keys());
}

}  // namespace velko::update
