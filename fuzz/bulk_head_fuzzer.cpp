// The bulk lane's request head and the checks before a body is read, on any header values: a
// head that is read writes back as the same value, and no check ever touches the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/bulk_protocol.hpp"

namespace {

constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto head = velko::host::parse_bulk_head(input)) {
    if (velko::host::format_bulk_head(*head) != input) std::abort();
    for (std::string_view field : {head->secret, head->command, head->document_url}) {
      if (field.data() < input.data() || field.data() + field.size() > input.data() + input.size()) std::abort();
    }
  }

  // As a whole request: method, origin, content type, head, preflight method and headers, and
  // the webview's address, one a line.
  std::vector<std::string_view> fields = lines(input);
  fields.resize(7);
  velko::host::BulkRequest request{
      .method = fields[0],
      .origin = fields[1],
      .content_type = fields[2],
      .head = fields[3],
      .preflight_method = fields[4],
      .preflight_headers = fields[5],
      .read_body = [](std::span<char>) -> velko::Result<std::size_t> { std::abort(); },
      .rewind_body = []() -> velko::Status { std::abort(); },
  };
  (void)velko::host::check_bulk_request(request, kSecret, fields[6]);
  if (velko::host::is_bulk_preflight(request)) (void)velko::host::answer_bulk_preflight(request, fields[6]);
  return 0;
}
