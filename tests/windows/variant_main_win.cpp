// The Windows program with another compiled-in panel address, for the tests of the address
// choice. Only the address differs from the shipped program.
#include <windows.h>

#include "main/shell.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { velko::shell::start(VELKO_TEST_PANEL_URL); }
