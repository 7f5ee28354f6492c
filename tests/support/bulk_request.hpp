// A bulk-lane request as the lane's own script sends it from the panel, for tests to change one
// thing of; its body is for the test to give.
#pragma once

#include <string_view>

#include "host/bulk_protocol.hpp"

namespace velko::test {

inline host::BulkRequest panel_lane_request(std::string_view head) {
  return host::BulkRequest{.method = "POST",
                           .origin = "https://panel.velko.ir",
                           .content_type = host::kBulkContentType,
                           .head = head,
                           .preflight_method = {},
                           .preflight_headers = {},
                           .read_body = {},
                           .rewind_body = {}};
}

}  // namespace velko::test
