# The front door. `make demo` and `make test` do all the set-up on a fresh
# machine (scripts/deps.sh installs what is missing), then build and run.
#
#   make deps    install missing Debian packages, cross-build FFmpeg for Windows
#   make build   configure and build native (ASan+UBSan), win32 and win64
#   make test    every test: native under the sanitizers, both Windows builds under Wine
#   make demo    the main job, end to end
#   make bench   benchmarks (native release build)
#   make fuzz    fuzz targets (clang, native)
#   make clean   remove the build folder (the FFmpeg cache stays)

BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CTEST ?= ctest
GENERATOR ?= Ninja

NATIVE := $(BUILD)/native
WIN32 := $(BUILD)/win32
WIN64 := $(BUILD)/win64
RELEASE := $(BUILD)/native-release
FUZZ := $(BUILD)/fuzz
FUZZ_SECONDS ?= 60
# make test runs each fuzz target this long, to keep them building and alive.
FUZZ_SMOKE_SECONDS ?= 5
WINE_PREFIX := $(abspath $(BUILD))/wine-prefix
TESTDATA := $(abspath $(BUILD))/testdata

CONFIGS := $(NATIVE) $(WIN32) $(WIN64)

.PHONY: all deps configure build test test-native test-windows demo bench fuzz fuzz-build clean

all: build

deps:
	@scripts/deps.sh

$(NATIVE)/build.ninja:
	$(CMAKE) -S . -B $(NATIVE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_SANITIZE=ON \
	    -DVANTOR_TESTDATA_DIR=$(TESTDATA)

$(WIN32)/build.ninja:
	$(CMAKE) -S . -B $(WIN32) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DVANTOR_WINE_PREFIX=$(WINE_PREFIX) \
	    -DVANTOR_TESTDATA_DIR=$(TESTDATA)

$(WIN64)/build.ninja:
	$(CMAKE) -S . -B $(WIN64) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake -DVANTOR_WINE_PREFIX=$(WINE_PREFIX) \
	    -DVANTOR_TESTDATA_DIR=$(TESTDATA)

$(FUZZ)/build.ninja:
	CC=clang CXX=clang++ $(CMAKE) -S . -B $(FUZZ) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF

$(RELEASE)/build.ninja:
	$(CMAKE) -S . -B $(RELEASE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

configure: deps $(addsuffix /build.ninja,$(CONFIGS))

build: configure
	$(CMAKE) --build $(NATIVE) -j $(JOBS)
	$(CMAKE) --build $(WIN32) -j $(JOBS)
	$(CMAKE) --build $(WIN64) -j $(JOBS)

test: build fuzz-build
	@scripts/run-tests.sh $(JOBS) $(WINE_PREFIX) $(CONFIGS)
	@scripts/run-fuzzers.sh $(FUZZ) $(FUZZ_SMOKE_SECONDS)

demo: build
	@scripts/demo.sh $(BUILD)

bench: deps $(RELEASE)/build.ninja
	$(CMAKE) --build $(RELEASE) -j $(JOBS)
	@scripts/bench.sh $(RELEASE)

fuzz-build: deps $(FUZZ)/build.ninja
	$(CMAKE) --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzzers.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
