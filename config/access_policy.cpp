#include "config/access_policy.hpp"

namespace velko::config {

Result<AccessPolicy> resolve_access_policy(std::string_view, std::string_view) { return AccessPolicy{}; }

std::optional<std::string> check_admission(const AccessPolicy&, const CallSite& call) {
  return "Command " + std::string(call.key) + " not allowed by ACL";
}

}  // namespace velko::config
