// The page bridge script, embedded from bridge.js with the trusted domain filled in at build
// time. The main window installs it unchanged for its top-level frame.
#pragma once

#include <string_view>

namespace velko::bridge {

extern const std::string_view BridgeScript;

}  // namespace velko::bridge
