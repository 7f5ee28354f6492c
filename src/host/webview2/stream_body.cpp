#include "host/webview2/stream_body.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace velko::host::webview2 {
namespace {

std::string with_code(std::string_view what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + " (" + code + ")";
}

}  // namespace

void read_body_from(BulkRequest& request, IStream* body) {
  request.read_body = [body](std::span<char> into) -> Result<std::size_t> {
    if (!body) return std::size_t{0};
    const auto want = static_cast<ULONG>(std::min<std::size_t>(into.size(), std::numeric_limits<ULONG>::max()));
    ULONG got = 0;
    // S_FALSE says fewer bytes came than were asked for, which is the body's end.
    const HRESULT result = body->Read(into.data(), want, &got);
    if (FAILED(result)) return fail(with_code("the request body could not be read", result));
    return std::size_t{got};
  };
  request.rewind_body = [body]() -> Status {
    if (!body) return ok();
    LARGE_INTEGER start{};
    const HRESULT result = body->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(result)) return fail(with_code("the request body cannot be read again", result));
    return ok();
  };
}

}  // namespace velko::host::webview2
