#include "config/access_policy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "build_settings.hpp"

namespace velko::config {
namespace {

constexpr std::string_view kPanelHost = "panel.velko.ir";
constexpr std::string_view kWebDomain = "velko.ir";

std::string refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// The 98 keys the policy must hold, as the product's permission table lists them.
std::vector<std::string> expected_keys() {
  std::vector<std::string> keys = {"tts_available",      "tts_speak",          "tts_stop",
                                   "velko_update_begin", "velko_update_chunk", "velko_update_install"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> groups = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "host_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
  };
  for (const auto& [group, commands] : groups) {
    for (const std::string& command : commands) keys.push_back("plugin:" + group + "|" + command);
  }
  return keys;
}

class AccessPolicyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto resolved = resolve_access_policy(kPanelHost, kWebDomain);
    ASSERT_TRUE(resolved) << resolved.error();
    policy_ = new AccessPolicy(std::move(*resolved));
  }
  static void TearDownTestSuite() {
    delete policy_;
    policy_ = nullptr;
  }

  // Checks a call from the main window at `url`, or from the local origin when `url` is null.
  static std::optional<std::string> check(std::string_view key, const char* url, std::string_view window = "main") {
    std::optional<url::Url> parsed;
    if (url != nullptr) {
      auto result = url::parse(url);
      EXPECT_TRUE(result) << url << ": " << result.error();
      if (result) parsed = std::move(*result);
    }
    const CallSite call{key, window, window, parsed ? &*parsed : nullptr, url == nullptr};
    return check_admission(*policy_, call);
  }

  static AccessPolicy* policy_;
};

AccessPolicy* AccessPolicyTest::policy_ = nullptr;

TEST_F(AccessPolicyTest, ResolvedTableIsExactlyTheProductTable) {
  std::vector<std::string> want = expected_keys();
  ASSERT_EQ(want.size(), 98u);
  std::sort(want.begin(), want.end());
  std::vector<std::string> got;
  for (const auto& [key, grants] : policy_->allowed) got.push_back(key);
  EXPECT_EQ(got, want);  // the map iterates in byte order
  EXPECT_TRUE(policy_->denied.empty());
  EXPECT_TRUE(policy_->own_manifest_present);

  std::set<const void*> compiled;
  for (const auto& [key, grants] : policy_->allowed) {
    SCOPED_TRACE(key);
    ASSERT_EQ(grants.size(), 3u);
    EXPECT_EQ(grants[0].origin, CommandGrant::Origin::Local);
    EXPECT_FALSE(grants[0].pattern.has_value());
    EXPECT_EQ(grants[1].origin, CommandGrant::Origin::Remote);
    EXPECT_EQ(grants[1].pattern_text, "https://panel.velko.ir");
    EXPECT_EQ(grants[2].origin, CommandGrant::Origin::Remote);
    EXPECT_EQ(grants[2].pattern_text, "https://*.velko.ir");
    for (const CommandGrant& grant : grants) {
      EXPECT_EQ(grant.window_labels, std::vector<std::string>{"main"});
      EXPECT_TRUE(grant.webview_labels.empty());
    }
    for (int i : {1, 2}) {
      ASSERT_TRUE(grants[i].pattern.has_value());
      ASSERT_NE(grants[i].pattern->compiled, nullptr);
      compiled.insert(grants[i].pattern->compiled.get());
    }
  }
  // Each pattern text is compiled once and shared by its 98 grants.
  EXPECT_EQ(compiled.size(), 2u);
}

TEST_F(AccessPolicyTest, RemoteOriginsTable) {
  struct Case {
    const char* url;
    std::string_view key;
    bool admitted;
  };
  const Case cases[] = {
      // The panel host over https, at any path, query and fragment.
      {"https://panel.velko.ir/app/voting?standalone=1", "tts_speak", true},
      {"https://panel.velko.ir", "tts_speak", true},
      {"https://panel.velko.ir/a/b/c?x=1&y=2#frag", "velko_update_begin", true},
      {"https://PANEL.Velko.IR/", "tts_speak", true},  // the parser lower-cases the host
      // Subdomains of the web domain, of any depth.
      {"https://www.velko.ir/", "tts_speak", true},
      {"https://a.b.c.velko.ir/x", "tts_speak", true},
      // '*' also matches an empty label; such a host never resolves, so it is left as the
      // standard's matcher has it.
      {"https://.velko.ir/", "tts_speak", true},
      // A trailing dot makes another host string, which no pattern names.
      {"https://panel.velko.ir./", "tts_speak", false},
      // The default port written out is dropped by the parser.
      {"https://panel.velko.ir:443/", "tts_speak", true},
      {"https://www.velko.ir:443/", "tts_speak", true},
      // Plain http, other ports, other schemes.
      {"http://panel.velko.ir/", "tts_speak", false},
      {"http://panel.velko.ir:443/", "tts_speak", false},
      {"https://panel.velko.ir:8443/", "tts_speak", false},
      {"https://www.velko.ir:444/", "tts_speak", false},
      {"wss://panel.velko.ir/", "tts_speak", false},
      {"file:///panel.velko.ir/", "tts_speak", false},
      // The bare domain is not a subdomain and not the panel host.
      {"https://velko.ir/", "tts_speak", false},
      {"https://velko.ir/", "plugin:event|listen", false},
      // Hosts that merely contain the domain.
      {"https://velko.ir.evil.example/", "tts_speak", false},
      {"https://panel.velko.ir.evil.example/", "tts_speak", false},
      {"https://evilvelko.ir/", "tts_speak", false},
      {"https://evil-panel.velko.ir.example/", "tts_speak", false},
      // User info is not the host.
      {"https://panel.velko.ir@evil.example/", "tts_speak", false},
      {"https://panel.velko.ir:x@evil.example/", "tts_speak", false},
      // User info in front of a trusted host changes nothing.
      {"https://user:pw@panel.velko.ir/", "tts_speak", true},
      {"https://localhost/", "tts_speak", false},
      {"https://127.0.0.1/", "tts_speak", false},
      {"https://[::1]/", "tts_speak", false},
      // Host commands: the default sets only.
      {"https://panel.velko.ir/", "plugin:event|listen", true},
      {"https://panel.velko.ir/", "plugin:app|version", true},
      {"https://panel.velko.ir/", "plugin:app|name", true},
      {"https://panel.velko.ir/", "plugin:app|host_version", true},
      {"https://panel.velko.ir/", "plugin:window|internal_toggle_maximize", true},
      {"https://panel.velko.ir/", "plugin:window|set_title", false},
      {"https://panel.velko.ir/", "plugin:window|close", false},
      {"https://panel.velko.ir/", "plugin:webview|create_webview", false},
      // Keys are exact and case-sensitive; unknown bare names never reach the dispatcher.
      {"https://panel.velko.ir/", "TTS_SPEAK", false},
      {"https://panel.velko.ir/", "tts_Speak", false},
      {"https://panel.velko.ir/", "tts_speak ", false},
      {"https://panel.velko.ir/", "tts_speak_now", false},
      {"https://panel.velko.ir/", "open_url", false},
      {"https://panel.velko.ir/", "", false},
      {"https://panel.velko.ir/", "plugin:EVENT|listen", false},
      {"https://panel.velko.ir/", "plugin:event|listen|", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + std::string(c.key));
    const auto verdict = check(c.key, c.url);
    if (c.admitted) {
      EXPECT_EQ(verdict, std::nullopt);
    } else {
      EXPECT_EQ(verdict, refusal(c.key));
    }
  }
}

TEST_F(AccessPolicyTest, LocalOriginAdmitsEveryKeyOnlyAsLocal) {
  for (const auto& [key, grants] : policy_->allowed) {
    SCOPED_TRACE(key);
    EXPECT_EQ(check(key, nullptr), std::nullopt);
  }
  EXPECT_EQ(check("plugin:window|set_title", nullptr), refusal("plugin:window|set_title"));
  EXPECT_EQ(check("Tts_speak", nullptr), refusal("Tts_speak"));
}

TEST_F(AccessPolicyTest, LocalAndRemoteGrantsNeverStandInForEachOther) {
  auto panel = url::parse("https://panel.velko.ir/");
  auto embedded = url::parse("app://localhost/index.html");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(embedded);
  // The embedded page is local only when the host says so; its URL matches no remote pattern.
  EXPECT_EQ(check_admission(*policy_, {"tts_speak", "main", "main", &*embedded, false}), refusal("tts_speak"));
  EXPECT_EQ(check_admission(*policy_, {"tts_speak", "main", "main", &*embedded, true}), std::nullopt);
  // A remote call without a URL has nothing to match.
  EXPECT_EQ(check_admission(*policy_, {"tts_speak", "main", "main", nullptr, false}), refusal("tts_speak"));

  // Keep only one grant of the key and check that each fits its own kind of call only.
  for (std::size_t only = 0; only < 3; ++only) {
    SCOPED_TRACE(only);
    AccessPolicy one;
    one.allowed["tts_speak"] = {policy_->allowed.at("tts_speak")[only]};
    const bool local_admitted = !check_admission(one, {"tts_speak", "main", "main", &*panel, true});
    const bool remote_admitted = !check_admission(one, {"tts_speak", "main", "main", &*panel, false});
    EXPECT_EQ(local_admitted, only == 0);
    EXPECT_EQ(remote_admitted, only != 0);  // the panel host is also a subdomain of the domain
  }
}

TEST_F(AccessPolicyTest, OnlyTheMainWindowIsAdmitted) {
  for (std::string_view label : {"Main", "main2", "mai", "", "other", " main", "m*"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(check("tts_speak", "https://panel.velko.ir/", label), refusal("tts_speak"));
    EXPECT_EQ(check("tts_speak", nullptr, label), refusal("tts_speak"));
  }
  // A webview label that matches does not help a window label that does not: the grants name
  // no webview labels at all.
  auto panel = url::parse("https://panel.velko.ir/");
  ASSERT_TRUE(panel);
  EXPECT_EQ(check_admission(*policy_, {"tts_speak", "other", "main", &*panel, false}), refusal("tts_speak"));
}

TEST_F(AccessPolicyTest, DenyMapRefusesBeforeTheAllowMap) {
  AccessPolicy denied = *policy_;
  denied.denied["tts_stop"] = denied.allowed.at("tts_stop");
  EXPECT_EQ(check_admission(denied, {"tts_stop", "main", "main", nullptr, true}), refusal("tts_stop"));
  EXPECT_EQ(check_admission(denied, {"tts_speak", "main", "main", nullptr, true}), std::nullopt);
}

TEST(AccessPolicyResolution, BadPatternTextFailsResolution) {
  auto resolved = resolve_access_policy("panel.velko.ir", "(evil|velko).ir");
  ASSERT_FALSE(resolved);
  EXPECT_NE(resolved.error().find("https://*.(evil|velko).ir"), std::string::npos) << resolved.error();
  EXPECT_FALSE(resolve_access_policy("bad host", "velko.ir"));
}

TEST(AccessPolicyResolution, BuildDefaultsResolve) {
  auto resolved = resolve_access_policy(settings::kPanelHost, settings::kWebDomain);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->allowed.size(), 98u);
}

}  // namespace
}  // namespace velko::config
