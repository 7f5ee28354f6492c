/*
 * Starts the shell with the build settings' panel address.
 */
#include "build_settings.hpp"
#include "main/shell.hpp"

// start() never returns, so no exit code is given.
int main() { velko::shell::start(velko::settings::kPanelUrl); }
