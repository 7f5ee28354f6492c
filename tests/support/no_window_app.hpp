// An application that opens no window, for tests of the host's core: the configuration it was
// given, or the build's own, and a handle with no backend.
#pragma once

#include <memory>
#include <stdexcept>

#include "config/app_config.hpp"
#include "host/host.hpp"

namespace velko::test {

class NoWindowApp : public host::App {
 public:
  // With the build's own configuration, which it keeps.
  NoWindowApp() : owned_(std::make_unique<config::AppConfig>(build_config())), config_(*owned_) {}
  explicit NoWindowApp(const config::AppConfig& config) : config_(config) {}
  const config::AppConfig& config() const override { return config_; }
  app::AppHandle handle() override { return app::AppHandle(nullptr); }
  Status create_window(const host::WindowSettings&) override { return fail("none"); }

 private:
  static config::AppConfig build_config() {
    auto made = config::make_app_config();
    if (!made) throw std::runtime_error("the build's configuration: " + made.error());
    return std::move(*made);
  }

  std::unique_ptr<config::AppConfig> owned_;
  const config::AppConfig& config_;
};

}  // namespace velko::test
