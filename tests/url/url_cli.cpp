// Reads one JSON object per line ({"input": ..., "base": ... or null}) and prints one JSON
// object per line with the parsed components, or {"failure": error}. Used by the differential
// test, which feeds the same inputs to another URL implementation.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "url/host.hpp"
#include "url/url.hpp"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    nlohmann::json out;
    try {
      const auto request = nlohmann::json::parse(line);
      std::optional<velko::Result<velko::url::Url>> base;
      if (!request.at("base").is_null()) base.emplace(velko::url::parse(request.at("base").get<std::string>()));
      if (base && !*base) {
        out["failure"] = "base: " + base->error();
      } else {
        auto url = velko::url::parse(request.at("input").get<std::string>(), base ? &base->value() : nullptr);
        if (!url) {
          out["failure"] = url.error();
        } else {
          out["href"] = url->href();
          out["origin"] = url->origin();
          // A blob URL's origin comes from the URL in its path; say when that one was refused
          // for needing the mapping tables, since the origin then reads "null" for that reason.
          if (url->scheme == "blob") {
            auto inner = velko::url::parse(url->path);
            if (!inner && inner.error() == velko::url::detail::kUnsupportedDomain) out["tables"] = true;
          }
          out["protocol"] = url->protocol();
          out["username"] = url->username;
          out["password"] = url->password;
          out["host"] = url->host_and_port();
          out["hostname"] = url->hostname();
          out["port"] = url->port_string();
          out["pathname"] = url->pathname();
          out["search"] = url->search();
          out["hash"] = url->hash();
        }
      }
    } catch (const std::exception& error) {
      out["failure"] = std::string("cli: ") + error.what();
    }
    std::cout << out.dump() << '\n';
  }
  return 0;
}
