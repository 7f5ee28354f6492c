// Which pages may call which commands: the resolved command access policy and its admission
// check. Built once with the configuration; read-only afterwards.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "url/url.hpp"
#include "urlpattern/url_pattern.hpp"

namespace velko::config {

struct CommandGrant {
  enum class Origin { Local, Remote };
  Origin origin = Origin::Local;
  std::optional<urlpattern::UrlPattern> pattern;  // set for remote grants
  std::string pattern_text;                       // the constructor string, for remote grants
  std::vector<std::string> window_labels;         // shell-style patterns
  std::vector<std::string> webview_labels;        // shell-style patterns
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct AccessPolicy {
  GrantMap allowed;
  GrantMap denied;
  bool own_manifest_present = true;
};

// Resolves the application's capability against the permission manifests.
Result<AccessPolicy> resolve_access_policy(std::string_view panel_host, std::string_view web_domain);

struct CallSite {
  std::string_view key;
  std::string_view window_label;
  std::string_view webview_label;
  const url::Url* current_url = nullptr;  // the calling webview's current URL, parsed
  bool is_local = false;                  // current URL is on the application's own origin
};

// Empty when admitted; otherwise the refusal text "Command <key> not allowed by ACL".
std::optional<std::string> check_admission(const AccessPolicy& policy, const CallSite& call);

}  // namespace velko::config
