// The Windows entry point: a GUI program (no console window opens with it), started with a
// UTF-16 command line it does not read.
#include <windows.h>

#include "build_settings.hpp"
#include "main/shell.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { velko::shell::start(velko::settings::kPanelUrl); }
