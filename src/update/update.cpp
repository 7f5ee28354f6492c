#include "update/update.hpp"

namespace velko::update {

Result<std::string> velko_update_begin(DownloadState&, const std::string&, std::optional<std::uint64_t>) {
  return fail("not implemented");
}
Result<std::uint64_t> velko_update_chunk(const host::AppHandle&, DownloadState&, std::string_view) {
  return fail("not implemented");
}
Result<std::string> velko_update_install(const host::AppHandle&, DownloadState&) { return fail("not implemented"); }

}  // namespace velko::update
