#include <cstdio>

#include "config/app_config.hpp"

int main() {
  auto config = velko::config::make_app_config_on_large_stack();
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 101;
  }
  return 0;
}
