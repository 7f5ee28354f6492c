// The publisher keys of the test builds: they trust the test publisher made for the tests, and
// only it. Linked into a program instead of the compiled-in keys.
#include "update/signature.hpp"

namespace velko::update {

const PublisherKeys& compiled_in_publisher_keys() {
  static const PublisherKeys keys{"", {VELKO_TEST_PUBLISHER_SHA256}};
  return keys;
}

}  // namespace velko::update
