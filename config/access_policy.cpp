/*
 * Decides which commands a page may call. Resolving starts from one capability, expands its
 * permission names through the manifests into a set of command keys, and gives each key the same
 * list of grants: one for local pages and one per remote URL pattern. Admission then only looks up
 * the call's key and compares labels and origin with those grants, a denial winning over an
 * allowance. The manifests are built once and shared, while the policy is a separate value that
 * the caller passes to each check.
 */
#include "config/access_policy.hpp"

#include <set>

#include "urlpattern/glob.hpp"

namespace velko::config {
namespace {

// --- Permission manifests -------------------------------------------------------------------
//
// The policy is resolved from data shaped like the host's permission manifests: permissions
// that allow or deny commands, and named sets of permissions. Only the default sets of the
// host's groups are ever granted, so a host command outside them stays out of the table even
// though its permission exists.

struct Permission {
  std::string identifier;
  // Views, not copies: the command names point at string literals, so they stay valid for the life
  // of the program.
  std::vector<std::string_view> allow;
  std::vector<std::string_view> deny;
};

// A name that stands for several permissions. A member may itself name a set, in this manifest or,
// with a "core:" prefix, in another.
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;  // identifiers, resolved in the manifest's namespace
};

struct Manifest {
  // Where the manifest's commands live: empty for the program's own commands (bare keys), a
  // host group name otherwise ("plugin:<group>|<command>").
  std::string_view group;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

// A command listed here only gains its allow and deny permissions. Pages can call it once
// main_capability names the allow permission too.
constexpr std::string_view kOwnCommands[] = {"velko_update_begin", "velko_update_chunk", "velko_update_install",
                                             "tts_available",      "tts_speak",          "tts_stop"};

// Turns a command name into the spelling used in permission names: "tts_speak" becomes
// "tts-speak", so its permission is "allow-tts-speak". Keys in the policy keep the underscores.
std::string kebab(std::string_view command) {
  std::string out(command);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// The program's own manifest: an allow and a deny permission per command, no sets.
Manifest own_manifest() {
  Manifest manifest;
  for (std::string_view command : kOwnCommands) {
    manifest.permissions.push_back({"allow-" + kebab(command), {command}, {}});
  }
  // These can be named by a capability, but main_capability names none, so they leave the denied
  // table empty.
  for (std::string_view command : kOwnCommands) {
    manifest.permissions.push_back({"deny-" + kebab(command), {}, {command}});
  }
  return manifest;
}

// The raw command lists of one host group, from which host_group_manifest makes permissions.
struct HostGroup {
  std::string_view name;
  std::vector<std::string_view> default_commands;
  std::vector<std::string_view> other_commands;  // known to the host, outside its default set
};

// The host's own version query is `host_version` in the app group.
const std::vector<HostGroup>& host_groups() {
  static const std::vector<HostGroup> groups = {
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
       {}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}, {}},
      {"window",
       {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
        "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
        "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
        "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
        "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
        "scale_factor",       "scene_identifier",   "theme",           "title"},
       {"close", "hide", "show", "set_title", "set_size", "set_fullscreen", "start_dragging"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}, {}},
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "host_version"},
       {}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
      {"resources", {"close"}, {}},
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
        "text"},
       {}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {}},
  };
  return groups;
}

// Makes an allow and a deny permission for every command of the group, but puts only the allow
// permissions of the default commands into the "default" set. For the window group, "allow-title"
// is a member and "allow-set-title" exists without being one.
Manifest host_group_manifest(const HostGroup& group) {
  Manifest manifest;
  manifest.group = group.name;
  PermissionSet defaults{"default", {}};
  for (const auto* commands : {&group.default_commands, &group.other_commands}) {
    for (std::string_view command : *commands) {
      std::string allow = "allow-" + kebab(command);
      // The addresses of the lists are compared, not their contents. The name is copied here
      // before the next line moves it away, so the order of the two matters.
      if (commands == &group.default_commands) defaults.members.push_back(allow);
      manifest.permissions.push_back({std::move(allow), {command}, {}});
      manifest.permissions.push_back({"deny-" + kebab(command), {}, {command}});
    }
  }
  manifest.sets.push_back(std::move(defaults));
  return manifest;
}

// The host's core manifest holds nothing but its default set, which names the groups'
// defaults in this order.
Manifest core_manifest() {
  Manifest manifest;
  PermissionSet defaults{"default", {}};
  for (std::string_view group : {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"}) {
    // The prefix sends each member back through expand, which finds the group's manifest; a bare
    // name would be looked up in the core manifest itself.
    defaults.members.push_back("core:" + std::string(group) + ":default");
  }
  manifest.sets.push_back(std::move(defaults));
  return manifest;
}

struct Manifests {
  Manifest own = own_manifest();
  Manifest core = core_manifest();
  std::vector<Manifest> groups;
  Manifests() {
    for (const HostGroup& group : host_groups()) groups.push_back(host_group_manifest(group));
  }
};

// Built on the first call and never changed after that, so references to it stay valid and later
// calls cost no rebuild.
const Manifests& manifests() {
  static const Manifests all;
  return all;
}

// --- Capability -----------------------------------------------------------------------------

struct Capability {
  std::vector<std::string> windows;
  // An empty list matches no label, so a capability without webviews is matched by window label
  // alone.
  std::vector<std::string> webviews;
  bool local = false;
  std::vector<std::string> remote_urls;
  std::vector<std::string_view> permissions;
};

Capability main_capability(std::string_view panel_host, std::string_view web_domain) {
  return Capability{
      {"main"},
      {},
      true,
      {"https://" + std::string(panel_host), "https://*." + std::string(web_domain)},
      {"core:default", "allow-tts-available", "allow-tts-speak", "allow-tts-stop", "allow-velko-update-begin",
       "allow-velko-update-chunk", "allow-velko-update-install"},
  };
}

// Sets, so a command reached through more than one permission still gives a single key.
struct Expanded {
  std::set<std::string> allowed;
  std::set<std::string> denied;
};

// Gives the key a call is looked up by: "tts_speak" stays bare, while "version" in the app group
// becomes "plugin:app|version". The group keeps equal names apart, such as "close" in the window
// and resources groups.
std::string key_for(const Manifest& manifest, std::string_view command) {
  if (manifest.group.empty()) return std::string(command);
  return "plugin:" + std::string(manifest.group) + "|" + std::string(command);
}

// Declared ahead because expand and expand_in call each other.
Status expand(std::string_view identifier, Expanded& out, int depth);

// Resolves `name` inside one manifest: a set expands to its members, a permission adds its
// commands.
Status expand_in(const Manifest& manifest, std::string_view name, Expanded& out, int depth) {
  // Sets are searched before permissions, so a set would win over a permission of the same name.
  // The first match ends the search.
  for (const PermissionSet& set : manifest.sets) {
    if (set.identifier != name) continue;
    for (const std::string& member : set.members) {
      // Members that carry a namespace ("core:...") are global; bare ones are the manifest's own.
      const Status status = member.find(':') != std::string::npos ? expand(member, out, depth + 1)
                                                                  : expand_in(manifest, member, out, depth + 1);
      // The first unknown member stops the expansion. Keys added before it stay in out, which the
      // caller must then discard, as resolve_access_policy does.
      if (!status) return status;
    }
    return ok();
  }
  for (const Permission& permission : manifest.permissions) {
    if (permission.identifier != name) continue;
    for (std::string_view command : permission.allow) out.allowed.insert(key_for(manifest, command));
    for (std::string_view command : permission.deny) out.denied.insert(key_for(manifest, command));
    return ok();
  }
  return fail("unknown permission \"" + std::string(name) + "\"");
}

// Picks the manifest by the form of the name. "allow-tts-speak" goes to the program's own
// manifest, "core:default" to the core manifest as "default", and "core:window:default" to the
// window group as "default". The depth is 0 for a name from the capability and 1 for the group
// defaults that "core:default" leads to, well within the limit.
Status expand(std::string_view identifier, Expanded& out, int depth) {
  if (depth > 8) return fail("permission sets nest too deeply at \"" + std::string(identifier) + "\"");
  const Manifests& all = manifests();
  constexpr std::string_view kCore = "core:";
  if (!identifier.starts_with(kCore)) return expand_in(all.own, identifier, out, depth);
  const std::string_view rest = identifier.substr(kCore.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return expand_in(all.core, rest, out, depth);
  const std::string_view group = rest.substr(0, colon);
  for (const Manifest& manifest : all.groups) {
    if (manifest.group == group) return expand_in(manifest, rest.substr(colon + 1), out, depth);
  }
  return fail("unknown permission \"" + std::string(identifier) + "\"");
}

bool any_glob(const std::vector<std::string>& patterns, std::string_view label) {
  for (const std::string& pattern : patterns) {
    if (urlpattern::glob_matches(pattern, label)) return true;
  }
  return false;
}

// A grant needs a matching label and a matching origin. Either label is enough, so the empty
// webview list does no harm when the window is "main".
bool grant_matches(const CommandGrant& grant, const CallSite& call) {
  if (!any_glob(grant.webview_labels, call.webview_label) && !any_glob(grant.window_labels, call.window_label)) {
    return false;
  }
  if (grant.origin == CommandGrant::Origin::Local) return call.is_local;
  // A remote grant never admits a local call, and a call without a URL or a grant without a
  // pattern counts as no match.
  return !call.is_local && call.current_url != nullptr && grant.pattern && grant.pattern->matches(*call.current_url);
}

// A key without an entry matches nothing, which for the allowed table means refusal.
bool any_grant_matches(const GrantMap& map, const CallSite& call) {
  const auto entry = map.find(call.key);
  if (entry == map.end()) return false;
  for (const CommandGrant& grant : entry->second) {
    if (grant_matches(grant, call)) return true;
  }
  return false;
}

}  // namespace

// Any unknown permission or bad URL pattern fails the whole resolution, so the caller gets a
// complete policy or an error, never a partial table.
Result<AccessPolicy> resolve_access_policy(std::string_view panel_host, std::string_view web_domain) {
  const Capability capability = main_capability(panel_host, web_domain);

  Expanded expanded;
  for (std::string_view permission : capability.permissions) {
    if (Status status = expand(permission, expanded, 0); !status) return fail(status.error());
  }

  // Each pattern text is compiled once; the grants share the compiled form.
  std::vector<std::pair<std::string, urlpattern::UrlPattern>> remotes;
  for (const std::string& text : capability.remote_urls) {
    auto pattern = urlpattern::UrlPattern::compile(text);
    if (!pattern) return fail("bad remote URL pattern \"" + text + "\": " + pattern.error());
    remotes.emplace_back(text, std::move(*pattern));
  }

  // The order is local, panel host, web domain, and matching stops at the first hit. A call from
  // the panel is thus settled by the second grant, one from another subdomain by the third, and a
  // refused one has tried all three.
  auto grants_for = [&]() {
    std::vector<CommandGrant> grants;
    if (capability.local) {
      grants.push_back(
          CommandGrant{CommandGrant::Origin::Local, std::nullopt, {}, capability.windows, capability.webviews});
    }
    for (const auto& [text, pattern] : remotes) {
      grants.push_back(
          CommandGrant{CommandGrant::Origin::Remote, pattern, text, capability.windows, capability.webviews});
    }
    return grants;
  };

  AccessPolicy policy;
  // Each key receives its own list of grants, equal to the others because one capability covers
  // all of them.
  for (const std::string& key : expanded.allowed) policy.allowed.emplace(key, grants_for());
  for (const std::string& key : expanded.denied) policy.denied.emplace(key, grants_for());
  policy.own_manifest_present = true;
  return policy;
}

// Returns nothing when the call is admitted and the refusal text otherwise, so a value means no.
std::optional<std::string> check_admission(const AccessPolicy& policy, const CallSite& call) {
  // Without a manifest of its own the program's bare commands would go unchecked; ours is
  // always present, so every key is checked.
  const bool applies = policy.own_manifest_present || call.key.starts_with("plugin:");
  if (!applies) return std::nullopt;
  // The text is built only when a call is refused, which spares admitted calls the string work.
  // For "tts_speak" it reads "Command tts_speak not allowed by ACL".
  const auto refuse = [&] { return "Command " + std::string(call.key) + " not allowed by ACL"; };
  // Denials are checked first, so a key present in both tables is refused wherever a denying grant
  // matches. A key in neither table falls through to the refusal at the end.
  if (any_grant_matches(policy.denied, call)) return refuse();
  if (any_grant_matches(policy.allowed, call)) return std::nullopt;
  return refuse();
}

}  // namespace velko::config
