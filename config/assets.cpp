#include "config/assets.hpp"

namespace velko::config {

const AssetTable& embedded_assets() {
  static const AssetTable table{};
  return table;
}
WindowIcon default_window_icon() { return {}; }
const Asset* find_asset(const AssetTable&, std::string_view) { return nullptr; }
Result<std::string> decompress(const Asset&) { return fail("not implemented"); }
std::string_view mime_type(std::string_view) { return "text/html"; }

}  // namespace velko::config
