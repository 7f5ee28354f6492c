// strtod under the "C" locale whatever the process's locale is: the channel's JSON numbers
// always use a full stop. The locale objects for that differ per C library.
#pragma once

#include <optional>
#include <string>

namespace velko::host {

// The value strtod gives for `text`, or nothing when the "C" locale cannot be had.
std::optional<double> strtod_in_c_locale(const std::string& text);

}  // namespace velko::host
