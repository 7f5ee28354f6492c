// The application's command handler: the six native commands by exact name, their arguments
// decoded by key, the body, the reply. The update bodies run to completion on the calling (main)
// thread; the speech bodies run in call order on a worker and answer later from the main thread.
// A probe already made answers at once, when no speech call before it is still unanswered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "host/host.hpp"
#include "update/update.hpp"

namespace velko::shell {

// The command bodies, replaceable so the decoding can be tested on its own.
struct CommandBodies {
  std::function<bool()> tts_available;
  // The answer tts_available would give without probing, once it has probed; empty or nullopt
  // sends every probe to the speech thread.
  std::function<std::optional<bool>()> cached_tts_available;
  std::function<Status(const std::string& text, const std::optional<std::string>& lang, float rate)> tts_speak;
  std::function<Status()> tts_stop;
  std::function<Result<std::string>(update::DownloadState&, const std::string&, std::optional<std::uint64_t>)>
      velko_update_begin;
  std::function<Result<std::uint64_t>(const app::AppHandle&, update::DownloadState&, update::ChunkText)>
      velko_update_chunk;
  std::function<Result<std::string>(const app::AppHandle&, update::DownloadState&)> velko_update_install;
};

const CommandBodies& real_command_bodies();

bool dispatch(host::Invocation& call, host::App& app, const CommandBodies& bodies = real_command_bodies());

// For a program about to end: speech calls that wait are dropped, and the client that a running
// one waits for is ended, so no hung child outlives the program.
void abandon_speech();

// JSON numbers as single-precision floats, without undefined behaviour for values out of range.
float narrow_to_float(double value);

}  // namespace velko::shell
