// The one entry point each backend gives the platform-independent Builder.
#pragma once

#include <memory>

#include "host/host.hpp"

namespace velko::host {

// Sets up the window system and the webview's shared context; defined once per backend.
Result<std::unique_ptr<Application>> make_backend_application(config::AppConfig config, CommandHandler handler,
                                                              SetupStep setup, ExitStep before_exit);

}  // namespace velko::host
