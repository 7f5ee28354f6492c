// The self-update commands: an installer received in Base64 chunks, checked, then started.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/app_handle.hpp"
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
  std::optional<InstallerDownload> slot;
};

Result<std::string> velko_update_begin(DownloadState& slot, const std::string& filename,
                                       std::optional<std::uint64_t> total);
Result<std::uint64_t> velko_update_chunk(const host::AppHandle& app, DownloadState& slot, std::string_view data);
Result<std::string> velko_update_install(const host::AppHandle& app, DownloadState& slot);

// velko_update_install with the given publisher keys instead of the compiled-in ones.
Result<std::string> install_with_publisher(const host::AppHandle& app, DownloadState& slot,
                                           const PublisherKeys& publisher);

}  // namespace velko::update
