/*
 * Checks the incremental SHA-256 against known digests. Each input is hashed several times, cut
 * into pieces of different sizes, and must give the same digest however it was cut.
 */
#include "update/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velko::update {
namespace {

// Uses a new hash for each call. The piece must not be 0, or the loop would never advance; empty
// text goes straight to finish() without an update.
std::string digest_of(std::string_view text, std::size_t piece) {
  Sha256 hash;
  for (std::size_t i = 0; i < text.size(); i += piece) hash.update(text.data() + i, std::min(piece, text.size() - i));
  return lower_hex(hash.finish());
}

// The FIPS 180-2 examples, fed whole and in awkward pieces across block boundaries.
TEST(Sha256, StandardVectors) {
  struct Case {
    std::string input;
    std::string_view digest;
  };
  // Padding needs 9 bytes, so 55 still fits one 64-byte block and 56 spills into a second.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the padding's boundary, checked against another implementation.
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const Case& c : cases) {
    // Keeps the million-byte input out of the failure message.
    SCOPED_TRACE(c.input.substr(0, 60));
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}, c.input.size() + 1}) {
      // The size() + 1 piece feeds the input whole and stays above 0 for the empty one.
      EXPECT_EQ(digest_of(c.input, piece), c.digest) << "pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace velko::update
