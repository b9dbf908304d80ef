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
WINE_PREFIX := $(abspath $(BUILD))/wine-prefix
TESTDATA := $(abspath $(BUILD))/testdata

CONFIGS := $(NATIVE) $(WIN32) $(WIN64)

.PHONY: all deps configure build test test-native test-windows demo bench fuzz clean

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

$(RELEASE)/build.ninja:
	$(CMAKE) -S . -B $(RELEASE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

configure: deps $(addsuffix /build.ninja,$(CONFIGS))

build: configure
	$(CMAKE) --build $(NATIVE) -j $(JOBS)
	$(CMAKE) --build $(WIN32) -j $(JOBS)
	$(CMAKE) --build $(WIN64) -j $(JOBS)

test: build
	@scripts/run-tests.sh $(JOBS) $(WINE_PREFIX) $(CONFIGS)

demo: build
	@scripts/demo.sh $(BUILD)

bench: deps $(RELEASE)/build.ninja
	$(CMAKE) --build $(RELEASE) -j $(JOBS)
	@scripts/bench.sh $(RELEASE)

fuzz: deps
	@echo "fuzz targets arrive with the robustness work; nothing to run yet"

clean:
	rm -rf $(BUILD)
