# Thin wrappers over the CMake presets (CMakePresets.json: release, test, sanitize, fuzz, bench), each a
# build tree of its own under build/. `make run` and `make test` install what is missing first.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build run test bench fuzz install package windows format clean

all: build

# Configures and builds the tree of one preset: $(call tree,PRESET).
tree = cmake --preset $(1) $(CMAKE_FLAGS) && cmake --build --preset $(1) -j $(JOBS)
# Builds a test tree and runs its tests: the in-process unit tests first, so that a fault shows within
# seconds, then the processes, the window, the faults and the package.
tested = $(call tree,$(1)) && ctest --preset $(1) -j $(JOBS) -L '^unit$$' && ctest --preset $(1) -j $(JOBS) -LE '^unit$$'

build:
	@scripts/install-deps run
	$(call tree,release)

run: build
	@scripts/run-editor build/release

# The fuzz tree replays every seed corpus and fuzzes each target briefly; then the test tree, and the
# same tests again with everything under AddressSanitizer and UndefinedBehaviorSanitizer.
test:
	@scripts/install-deps test
	$(call tree,fuzz)
	ctest --preset fuzz -j $(JOBS)
	$(call tested,test)
	$(call tested,sanitize)

bench:
	@scripts/install-deps bench
	$(call tree,bench)
	@scripts/run-benchmarks build/bench

fuzz:
	@scripts/install-deps test
	$(call tree,fuzz)
	@scripts/run-fuzzers build/fuzz $(or $(FUZZ_SECONDS),600)

install: build
	cmake --install build/release --prefix $(PREFIX)

package: build
	cd build/release && cpack -G DEB

# The 32-bit Windows console programs, SDL.dll and the zip, in build/windows (SDL built once, cached).
# The test tree builds them as well and runs them under Wine.
windows:
	@scripts/install-deps windows
	@scripts/build-windows $(JOBS)

# Rewrites every C and C++ source with .clang-format, by the clang-format the style test uses.
format:
	@scripts/install-deps format
	@scripts/format-tree

clean:
	rm -rf build
