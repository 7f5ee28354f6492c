/*
 * Turns build settings and fixed strings into one AppConfig value. Identity comes first, then the
 * parsed version, the icon and asset table, and last the access policy; a failure in the version
 * or the policy ends the build with an error. The outer entry point runs this on a thread of its
 * own and waits for it, so callers see an ordinary blocking call.
 */
#include "config/app_config.hpp"

#include <pthread.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "build_settings.hpp"

namespace velko::config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// Refuses empty text, a leading zero ("01", though "0" passes), a sign and a value beyond 64 bits.
// from_chars stops at the first non-digit, so the end check is what refuses "1a".
std::optional<std::uint64_t> parse_numeric(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers; numeric ones in a pre-release must not have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Catches "a..b" and also a leading or trailing dot: after "rc." start equals the size, so the
    // last part is empty.
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      all_digits = all_digits && is_digit(c);
    }
    if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build part is cut off first because it may hold hyphens: in "1.2.3+a-b" the '-' must not
  // start a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return fail("invalid build metadata in version");
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, true)) return fail("invalid pre-release in version");
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return fail("version must have three numeric parts");
    auto number = parse_numeric(text.substr(0, dot));
    if (!number) return fail("invalid number in version");
    *parts[i] = *number;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  return version;
}

Result<AppConfig> make_app_config() {
  AppConfig config;
  ShellConfig& shell = config.shell;
  const std::string product_name = "Velko-voting";
  const std::string version_text(settings::kVersion);
  shell.product_name = product_name;
  shell.version = version_text;
  shell.identifier = std::string(settings::kIdPrefix) + ".desktop.voting";
  shell.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png",
                        "icons/icon.ico"};

  auto version = parse_semver(version_text);
  if (!version) return fail(version.error());
  config.package = PackageIdentity{
      .name = product_name,
      .version = std::move(*version),
      .authors = "Velko",
      .description = "Velko desktop standalone \u2014 voting",
      .package_name = "velko_voting",
  };

  config.default_window_icon = default_window_icon();
  config.assets = &embedded_assets();
  auto policy = resolve_access_policy(settings::kPanelHost, settings::kWebDomain);
  if (!policy) return fail(policy.error());
  config.policy = std::move(*policy);
  return config;
}

Result<AppConfig> make_app_config_on_large_stack() {
  struct Job {
    std::optional<Result<AppConfig>> result;
  } job;
  auto run = [](void* arg) -> void* {
    auto* job = static_cast<Job*>(arg);
    // An exception leaving the thread's start function would terminate the process, so it becomes
    // an error result here.
    try {
      job->result.emplace(make_app_config());
    } catch (const std::exception& e) {
      job->result.emplace(fail(e.what()));
    }
    return nullptr;
  };

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, run, &job);
  pthread_attr_destroy(&attr);
  // The pthread calls return their error number instead of setting errno, hence strerror(rc).
  if (rc != 0) return fail("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  // The thread writes into job, which lives in this stack frame, so the join must come before the
  // result is read and before any return past this point.
  pthread_join(thread, nullptr);

  if (!*job.result) return fail("failed to create the generated configuration: " + job.result->error());
  return std::move(*job.result);
}

}  // namespace velko::config
