# Two entry points: `make run` starts the shell, `make test` runs every suite. Both install what
# is missing first, so a fresh machine needs nothing else.
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps configure release asan fuzz clean

deps:
	@scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	scripts/run-shell $(BUILD_DIR)/src/main/velko-voting

test: build
	ctest --preset $(PRESET) -j $(JOBS)

release:
	$(MAKE) build PRESET=release

asan:
	$(MAKE) test PRESET=asan

# build/release/velko-voting_<version>_amd64.deb; signed when VELKO_SIGN_KEY (a key id) and
# GNUPGHOME are given: make package VELKO_SIGN_KEY=... GNUPGHOME=...
.PHONY: package
package:
	$(MAKE) build PRESET=release
	cmake --build build/release --target package

clean:
	rm -rf build
