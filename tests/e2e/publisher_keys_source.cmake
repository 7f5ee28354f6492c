# Writes a source that defines the compiled-in publisher keys from a key file and a
# fingerprint file, for a shell built with a test publisher.
# cmake -DKEYS=<file.asc> -DFINGERPRINT=<file.fpr> -DOUT=<file.cpp> -P publisher_keys_source.cmake
file(READ "${KEYS}" keys)
file(STRINGS "${FINGERPRINT}" fingerprint LIMIT_COUNT 1)
file(WRITE "${OUT}" "#include \"update/signature.hpp\"

namespace velko::update {

const PublisherKeys& compiled_in_publisher_keys() {
  static const PublisherKeys keys{R\"velko_keys(${keys})velko_keys\", {\"${fingerprint}\"}};
  return keys;
}

}  // namespace velko::update
")
