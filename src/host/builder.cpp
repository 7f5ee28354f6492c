#include <exception>
#include <memory>
#include <utility>

#include "host/backend.hpp"
#include "host/host.hpp"

namespace velko::host {

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
// Both steps run inside callbacks of the backends' event loops, where an exception would end the
// process without its one-line message (or, at exit, stop the exit): here they become the step's
// error, or nothing, once for every backend.
Builder& Builder::setup(SetupStep step) {
  if (!step) {
    setup_ = nullptr;
    return *this;
  }
  setup_ = [step = std::move(step)](App& app) -> Status {
    try {
      return step(app);
    } catch (const std::exception& error) {
      return fail(error.what());
    } catch (...) {
      return fail("unknown error");
    }
  };
  return *this;
}
Builder& Builder::before_exit(ExitStep step) {
  if (!step) {
    before_exit_ = nullptr;
    return *this;
  }
  before_exit_ = [step = std::move(step)]() noexcept {
    try {
      step();
    } catch (...) {
      // The process ends all the same.
    }
  };
  return *this;
}
Result<std::unique_ptr<Application>> Builder::build(config::AppConfig config) {
  return make_backend_application(std::move(config), std::move(handler_), std::move(setup_), std::move(before_exit_));
}

}  // namespace velko::host
