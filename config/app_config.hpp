// The application's identity and settings, carried as one constant value made once at startup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/access_policy.hpp"
#include "config/assets.hpp"

namespace velko::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the '-'
  std::string build;        // without the '+'
  bool operator==(const SemVer&) const = default;
};

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-pre.release][+build], no leading zeros in
// numeric parts.
Result<SemVer> parse_semver(std::string_view text);

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  bool file_asset_protocol = false;
  std::vector<std::string> file_asset_scope;
  enum class ChannelPattern { Direct, Isolated };
  ChannelPattern channel_pattern = ChannelPattern::Direct;
  std::vector<std::string> inline_capabilities;
  std::optional<std::vector<std::pair<std::string, std::string>>> extra_response_headers;
};

struct AppSettings {
  std::vector<std::string> windows;  // declared windows: none, the one window is made in code
  bool global_page_api = true;
  std::optional<std::string> tray_icon;
  bool macos_private_api = false;
  bool gtk_application_id = false;
  SecuritySettings security;
};

struct BuildSettings {
  std::string frontend_dist = "../dist-stub";
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> runner;
  std::optional<std::vector<std::string>> features;
  std::vector<std::string> additional_watch_folders;
};

struct BundleSettings {
  std::vector<std::string> icons;
  enum class WebviewInstallMode { Skip, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime };
  WebviewInstallMode webview_install_mode = WebviewInstallMode::DownloadBootstrapper;
  bool webview_install_silent = true;
  std::optional<std::string> publisher, copyright, homepage, license, category, short_description, long_description;
};

struct ShellConfig {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  std::vector<std::pair<std::string, std::string>> plugins;  // extension name -> JSON text
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppConfig {
  ShellConfig shell;
  PackageIdentity package;
  WindowIcon default_window_icon;
  const AssetTable* assets = nullptr;
  AccessPolicy policy;
};

// Builds the configuration from the compiled-in constants.
Result<AppConfig> make_app_config();

// Runs make_app_config on a thread with an 8 MiB stack, so the policy build never depends on the
// main thread's stack size. The error is the whole line to report: the thread could not be
// started, or the configuration could not be made.
Result<AppConfig> make_app_config_on_large_stack();

}  // namespace velko::config
