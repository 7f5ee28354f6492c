// How a windowed program on Windows reports a startup failure.
#pragma once

#include <windows.h>

namespace velko::host {

// A program of the GUI subsystem started from the desktop has no standard error at all; one
// started by a console, a script or a test has one that leads somewhere.
bool standard_error_is_usable(HANDLE error);

}  // namespace velko::host
