// The Windows backend of the host. This build has no webview yet, so building the application
// fails with a plain description and the program ends at startup like any failed setup.
#include "host/host.hpp"

namespace velko::host {

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Result<std::unique_ptr<Application>> Builder::build(config::AppConfig) {
  return fail("this build has no webview backend for Windows");
}

}  // namespace velko::host
