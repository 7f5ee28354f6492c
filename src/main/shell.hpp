// Startup of the desktop shell and the setup step that opens its one window.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "host/host.hpp"

namespace velko::shell {

// "Voting" in Persian, with a zero-width non-joiner after the third letter: 17 bytes of UTF-8.
inline constexpr std::string_view kWindowTitle = "\u0631\u0623\u06cc\u200c\u06af\u06cc\u0631\u06cc";

// What the main window shows for a panel address: the parsed remote page when the address
// starts with the bytes "http", else the application's own page. The error is the URL
// parser's reason.
Result<std::string> choose_window_content(std::string_view panel_address);

Status setup(host::App& app, std::string_view panel_address, std::string_view title);

// Builds the application and hands the calling thread to its event loop.
[[noreturn]] void start(std::string_view panel_address);

}  // namespace velko::shell
