// The `velko://update-progress` event sent after every chunk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velko::update {

inline constexpr std::string_view kProgressEvent = "velko://update-progress";

// -1 when the size is unknown (total 0), otherwise received/total in percent, rounded half
// away from zero and capped at 100.
std::int32_t progress_percent(std::uint64_t received, std::uint64_t total);

// The compact `UpdateProgress` object: {"received":N,"total":N,"percent":N}.
std::string progress_payload(std::uint64_t received, std::uint64_t total);

}  // namespace velko::update
