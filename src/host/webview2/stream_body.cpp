/*
 * Turns a COM stream into the read and rewind callbacks of a bulk request, which share one stream
 * opened by whichever runs first.
 */
#include "host/webview2/stream_body.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

namespace velko::host::webview2 {
namespace {

std::string with_code(std::string_view what, HRESULT result) {
  char code[16];
  // The cast makes the signed HRESULT print as eight digits: E_FAIL gives 0x80004005.
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + " (" + code + ")";
}

}  // namespace

void read_body_from(BulkRequest& request, std::function<IStream*()> open) {
  struct Body {
    std::function<IStream*()> open;
    // Borrowed: nothing here releases it.
    IStream* stream = nullptr;
    bool opened = false;
    IStream* get() {
      // The flag is apart from the pointer so that a null answer is remembered too, and `open` is
      // not asked again.
      if (!opened) {
        stream = open();
        opened = true;
      }
      return stream;
    }
  };
  auto body = std::make_shared<Body>(Body{.open = std::move(open), .stream = nullptr, .opened = false});
  request.read_body = [body](std::span<char> into) -> Result<std::size_t> {
    IStream* stream = body->get();
    if (!stream) return std::size_t{0};
    // ULONG has 32 bits: a 5 GiB span asks for 4294967295 bytes, where a bare cast would ask for 1
    // GiB.
    const auto want = static_cast<ULONG>(std::min<std::size_t>(into.size(), std::numeric_limits<ULONG>::max()));
    ULONG got = 0;
    // S_FALSE says fewer bytes came than were asked for, which is the body's end.
    const HRESULT result = stream->Read(into.data(), want, &got);
    if (FAILED(result)) return fail(with_code("the request body could not be read", result));
    return std::size_t{got};
  };
  request.rewind_body = [body]() -> Status {
    IStream* stream = body->get();
    // No body rewinds successfully; the next read gives zero bytes again.
    if (!stream) return ok();
    LARGE_INTEGER start{};
    const HRESULT result = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(result)) return fail(with_code("the request body cannot be read again", result));
    return ok();
  };
}

}  // namespace velko::host::webview2
