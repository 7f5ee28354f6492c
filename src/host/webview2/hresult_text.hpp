// The text of an HRESULT for the one-line messages that end start-up.
#pragma once

#include <windows.h>

#include <string>

namespace velko::host::webview2 {

// The system's text for `result` followed by its code ("... (0x80070002)"), or the code alone
// where the system has no text.
std::string hresult_text(HRESULT result);

}  // namespace velko::host::webview2
