// The shell with another compiled-in panel address, for the tests of the address choice. Only
// the address differs from the shipped program.
#include "main/shell.hpp"

int main() { velko::shell::start(VELKO_TEST_PANEL_URL); }
