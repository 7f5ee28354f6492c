# Two entry points: `make run` starts the shell, `make test` runs every suite. Both install what
# is missing first, so a fresh machine needs nothing else.
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps deps-run configure configure-run release asan fuzz clean windows windows-deps windows-test package-windows

# Every build setting given on the command line (make package VELKO_VERSION=1.0.1) reaches the
# configure of the build it is for. VELKO_SIGN_KEY of the Linux package is not a setting of its
# build: with GNUPGHOME it stays in the environment of the packaging, out of the build tree.
quote = '$(subst ','\'',$(1))'
command_line_settings = $(foreach v,$(sort $(filter VELKO_%,$(.VARIABLES))),$(if $(filter command line,$(origin $(v))),$(v)))
settings_of = $(foreach v,$(1),$(call quote,-D$(v)=$(value $(v))))
SETTINGS = $(call settings_of,$(filter-out VELKO_SIGN_KEY,$(command_line_settings)))
WINDOWS_SETTINGS = $(call settings_of,$(command_line_settings))

# make run needs only what builds and runs the Linux program; everything else installs for
# the tests, the packages and the Windows program.
deps-run:
	@scripts/install-deps run

DEPS ?= all
deps:
	@scripts/install-deps $(DEPS)

configure-run: deps-run
	cmake --preset $(PRESET) $(SETTINGS)

configure: deps
	cmake --preset $(PRESET) $(SETTINGS)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: configure-run
	cmake --build --preset $(PRESET) --target velko-voting -j $(JOBS)
	scripts/run-shell $(BUILD_DIR)/src/main/velko-voting

test: build
	ctest --preset $(PRESET) -j $(JOBS)
ifeq ($(PRESET),dev)
	$(MAKE) windows-test
endif

# The Windows program, build/windows/velko-voting.exe. Its embedded page is made by the
# generator of the native tree, and its libraries are built for Windows first.
windows-deps: deps
	scripts/build-windows-deps build/windows-deps

windows: windows-deps
	cmake --preset dev
	cmake --build --preset dev --target velko_asset_gen -j $(JOBS)
	cmake --preset windows $(WINDOWS_SETTINGS)
	cmake --build --preset windows -j $(JOBS)

# The per-user installer, build/windows/velko-voting-<version>-installer.exe; signed when the
# Windows build was configured with VELKO_SIGN_CERT and VELKO_SIGN_KEY.
package-windows: windows
	cmake --build --preset windows --target package-windows -j $(JOBS)

windows-test: windows
	ctest --preset windows -j $(JOBS)

release:
	$(MAKE) build PRESET=release

asan:
	$(MAKE) test PRESET=asan

# Each libFuzzer target for FUZZ_SECONDS from its seeds in fuzz/corpus/<target>/.
FUZZ_SECONDS ?= 60
fuzz: deps
	scripts/run-fuzzers $(FUZZ_SECONDS)

# build/release/velko-voting_<version>_amd64.deb; signed when VELKO_SIGN_KEY (the fingerprint of
# the publisher's primary key) and GNUPGHOME are given: make package VELKO_SIGN_KEY=... GNUPGHOME=...
.PHONY: package
package:
	$(MAKE) build PRESET=release DEPS=package
	cmake --build build/release --target package

clean:
	rm -rf build

# One part of `make test` at a time, by CTest label.
.PHONY: test-unit test-e2e test-package test-windows
test-unit: build
	ctest --preset $(PRESET) -L unit -j $(JOBS)

test-e2e: build
	ctest --preset $(PRESET) -L e2e -j $(JOBS)

test-package: build
	ctest --preset $(PRESET) -L package -j $(JOBS)

test-windows: windows
	ctest --preset windows -L windows -j $(JOBS)
