// A program whose setup step throws: the host must end it as it ends one whose setup step
// fails, with status 101 and one line, never by aborting.
#include <stdexcept>
#include <utility>

#include "config/app_config.hpp"
#include "host/host.hpp"

int main() {
  velko::host::Builder builder;
  builder.setup([](velko::host::App&) -> velko::Status { throw std::runtime_error("the window cannot be made"); });
  auto config = velko::config::make_app_config_on_large_stack();
  if (!config) velko::host::fatal(config.error());
  auto application = builder.build(std::move(*config));
  if (!application) velko::host::fatal(application.error());
  (*application)->run();
}
