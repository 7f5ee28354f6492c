#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "bridge/bridge_script.hpp"
#include "build_settings.hpp"

namespace {

// The embedded text is what the window installs; the domain must have been filled in.
TEST(BridgeScript, CarriesTheBuildsTrustedDomain) {
  const std::string_view script = velko::bridge::BridgeScript;
  EXPECT_TRUE(script.starts_with("/*"));
  EXPECT_EQ(script.find("@VELKO_"), std::string_view::npos);
  const std::string quoted = "\"" + std::string(velko::settings::kWebDomain) + "\"";
  EXPECT_NE(script.find("var TRUSTED_DOMAIN = " + quoted + ";"), std::string_view::npos);
}

}  // namespace
