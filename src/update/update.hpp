// The self-update commands: an installer received in Base64 chunks, checked, then started.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "app/app_handle.hpp"
#include "app/text_source.hpp"
#include "update/launch.hpp"
#include "update/signature.hpp"

namespace velko::update {

struct InstallerDownload {
  std::string path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
};

// One per process, handed to the update commands by the host.
struct DownloadState {
  std::mutex lock;
  bool poisoned = false;
  // Set once an installer has been started. The program ends shortly after, and until then no
  // update command may touch a file again: the installer, or the program that opens it, may not
  // have read it yet.
  bool sealed = false;
  std::optional<InstallerDownload> slot;
  // How long the program runs on after it has started an installer, so that the page can show
  // the answer; tests that do not measure it shorten it.
  std::chrono::milliseconds exit_delay = kExitDelay;
};

// What every update command answers once the state is sealed.
inline constexpr std::string_view kInstallerStarted = "installer already started";

Result<std::string> velko_update_begin(DownloadState& slot, const std::string& filename,
                                       std::optional<std::uint64_t> total);
// The Base64 text of a chunk: in memory, or read in pieces from where it lies; or, read from
// where it lies, the bytes of a canonical text, which any decoder turns into those bytes.
struct ChunkText {
  ChunkText(std::string_view text) : whole(text) {}
  ChunkText(const std::string& text) : whole(text) {}
  ChunkText(const char* text) : whole(text) {}
  ChunkText(app::TextSource& text, bool decoded = false) : source(&text), decoded(decoded) {}

  std::string_view whole;
  app::TextSource* source = nullptr;  // when set, `whole` is unused
  bool decoded = false;               // `source` gives the decoded bytes
};

Result<std::uint64_t> velko_update_chunk(const app::AppHandle& app, DownloadState& slot, ChunkText data);
Result<std::string> velko_update_install(const app::AppHandle& app, DownloadState& slot);

// velko_update_install with the given publisher keys instead of the compiled-in ones.
Result<std::string> install_with_publisher(const app::AppHandle& app, DownloadState& slot,
                                           const PublisherKeys& publisher);

}  // namespace velko::update
