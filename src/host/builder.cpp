#include <memory>
#include <utility>

#include "host/backend.hpp"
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
Builder& Builder::before_exit(ExitStep step) {
  before_exit_ = std::move(step);
  return *this;
}
Result<std::unique_ptr<Application>> Builder::build(config::AppConfig config) {
  return make_backend_application(std::move(config), std::move(handler_), std::move(setup_), std::move(before_exit_));
}

}  // namespace velko::host
