// An application that opens no window, for tests of the host's core: the configuration it was
// made with, and a handle with no backend.
#pragma once

#include "host/host.hpp"

namespace velko::test {

class NoWindowApp : public host::App {
 public:
  explicit NoWindowApp(const config::AppConfig& config) : config_(config) {}
  const config::AppConfig& config() const override { return config_; }
  host::AppHandle handle() override { return host::AppHandle(nullptr); }
  Status create_window(const host::WindowSettings&) override { return fail("none"); }

 private:
  const config::AppConfig& config_;
};

}  // namespace velko::test
