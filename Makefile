# Thin wrappers over CMake and CTest. `make run` and `make test` install what is missing first.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build run test bench fuzz install package windows clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKURVEL_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build/release -j $(JOBS)

run: build
	@scripts/run-editor build/release

test: deps
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKURVEL_TESTS=OFF -DKURVEL_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS)
	cd build/fuzz && ctest --output-on-failure
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKURVEL_TESTS=ON $(CMAKE_FLAGS)
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKURVEL_TESTS=OFF -DKURVEL_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build/bench -j $(JOBS)
	@scripts/run-benchmarks build/bench

fuzz: deps
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DKURVEL_TESTS=OFF -DKURVEL_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build build/fuzz -j $(JOBS)
	@scripts/run-fuzzers build/fuzz $(or $(FUZZ_SECONDS),600)

install: build
	cmake --install build/release --prefix $(PREFIX)

package: build
	cd build/release && cpack -G DEB

# The 32-bit Windows console programs, SDL.dll and the zip, in build/windows (SDL built once, cached).
windows: deps
	@scripts/build-sdl-windows build/sdl-windows
	cmake -S . -B build/windows --toolchain cmake/i686-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKURVEL_TESTS=OFF -DKURVEL_SDL_PREFIX=$(CURDIR)/build/sdl-windows/prefix $(CMAKE_FLAGS)
	cmake --build build/windows -j $(JOBS)
	cd build/windows && cpack -G ZIP

clean:
	rm -rf build
