# The front door. `make demo` and `make test` do all the set-up on a fresh
# machine (scripts/deps.sh installs what is missing), then build and run.
#
#   make deps    install missing Debian packages, cross-build FFmpeg for Windows
#   make build   configure and build native (ASan+UBSan), win32 and win64
#   make test    every test: native under the sanitizers, both Windows builds under Wine
#   make demo    the main job, end to end
#   make shot    a picture of the encoder's property page: build/property-page.png
#   make bench   benchmarks (native release build, win64 under Wine; BENCH_QUICK=1 for a short smoke run)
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

.PHONY: all deps configure build test test-native test-windows demo shot bench fuzz fuzz-build clean FORCE

all: build

deps:
	@scripts/deps.sh

# Each tree's configure line. A tree keeps its line in BUILD_DIR/configure.args,
# rewritten only when the line changes; build.ninja depends on that file, so a
# changed flag here re-configures the tree, from a fresh cache (--fresh: a flag
# taken away goes too, and a new toolchain file is read).
NATIVE_CONFIGURE := $(CMAKE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_SANITIZE=ON \
    -DVANTOR_TESTDATA_DIR=$(TESTDATA)
WIN32_CONFIGURE := $(CMAKE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DVANTOR_WINE_PREFIX=$(WINE_PREFIX) \
    -DVANTOR_TESTDATA_DIR=$(TESTDATA)
WIN64_CONFIGURE := $(CMAKE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake -DVANTOR_WINE_PREFIX=$(WINE_PREFIX) \
    -DVANTOR_TESTDATA_DIR=$(TESTDATA)
FUZZ_CONFIGURE := CC=clang CXX=clang++ $(CMAKE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF
RELEASE_CONFIGURE := $(CMAKE) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

# $(call configured_tree,DIR,CONFIGURE_LINE)
define configured_tree
$(1)/configure.args: FORCE
	@mkdir -p $(1)
	@printf '%s\n' '$(strip $(2))' >$$@.new
	@if cmp -s $$@.new $$@; then rm -f $$@.new; else \
	    [ ! -f $$@ ] || echo "configure line of $(1) changed: re-configuring"; mv -f $$@.new $$@; fi
$(1)/build.ninja: $(1)/configure.args
	$(strip $(2)) -S . -B $(1) --fresh
	@touch $$@
endef
$(eval $(call configured_tree,$(NATIVE),$(NATIVE_CONFIGURE)))
$(eval $(call configured_tree,$(WIN32),$(WIN32_CONFIGURE)))
$(eval $(call configured_tree,$(WIN64),$(WIN64_CONFIGURE)))
$(eval $(call configured_tree,$(FUZZ),$(FUZZ_CONFIGURE)))
$(eval $(call configured_tree,$(RELEASE),$(RELEASE_CONFIGURE)))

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

# Wine's property frame on a display of its own (Xvfb), pictured by xwd.
shot: build
	@scripts/property-page-shot.sh $(BUILD)

# The Wine benchmark runs the win64 program (and the module beside it).
bench: deps $(RELEASE)/build.ninja $(WIN64)/build.ninja
	$(CMAKE) --build $(RELEASE) -j $(JOBS)
	$(CMAKE) --build $(WIN64) -j $(JOBS) --target vantor
	@scripts/bench.sh $(RELEASE)

fuzz-build: deps $(FUZZ)/build.ninja
	$(CMAKE) --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzzers.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)

FORCE:
