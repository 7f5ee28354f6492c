# Build trees inside the source tree leave generated files where git and the embedding tools
# would pick them up, so they are refused outright.
if(CMAKE_SOURCE_DIR STREQUAL CMAKE_BINARY_DIR)
  message(FATAL_ERROR "In-source builds are not supported; use a preset (cmake --preset dev) or -B build.")
endif()
