# Two commands for a newcomer:
#   make demo   set up, build the three programs, write a sample storage folder and query it
#   make test   set up, build, and pass every test: plain (the install included), under
#               AddressSanitizer and UndefinedBehaviorSanitizer (with the fuzz targets),
#               and the parallel paths under ThreadSanitizer
# And:
#   make bench                     the benchmarks, each against a baseline of the same run
#   make install [PREFIX=/usr/local] [DESTDIR=]   the programs and their man pages
#   make deb                       build/kestrin_<version>_<arch>.deb
#
# CMake keeps -D options in its cache from one run to the next, so every target
# states all of its own: a `make demo` after a `make test` must not build tests.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
SAMPLE ?= build/sample
PREFIX ?= /usr/local
# The tests and benchmarks build with debug information; the programs alone
# (demo, install, deb) without it, which takes about a quarter less compiling
# (installed programs are stripped anyway). Switching between the two in
# build/ recompiles it.
BUILD_TYPE ?= RelWithDebInfo
PROGRAMS_BUILD_TYPE ?= Release
# Seconds each fuzz target runs in `make test` (the LZFSE decoder gets longer).
FUZZ_SECONDS ?= 15
LZFSE_FUZZ_SECONDS ?= 60

PROGRAMS := KestrinQuery KestrinMicHelper kestrin-sample
CONFIGURE = cmake -S . -B build -G Ninja -DKESTRIN_SANITIZE= -DKESTRIN_FUZZ=OFF
ONLY_PROGRAMS := -DCMAKE_BUILD_TYPE=$(PROGRAMS_BUILD_TYPE) -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=OFF

.PHONY: setup build demo install deb test test-plain test-asan test-tsan fuzz bench clean

setup:
	@scripts/setup

# The three programs and their man pages, nothing else.
build:
	@scripts/setup build
	@$(CONFIGURE) $(ONLY_PROGRAMS) >/dev/null
	@ninja -C build -j $(JOBS) $(PROGRAMS) man_pages

demo: build
	@scripts/demo "$(SAMPLE)"

# DESTDIR, when set, reaches cmake through the environment.
install: build
	@ninja -C build -j $(JOBS) kestrin-mcp
	@cmake --install build --prefix "$(PREFIX)" --strip

deb: build
	@scripts/setup deb
	@ninja -C build -j $(JOBS) kestrin-mcp
	@cd build && cpack -G DEB >/dev/null
	@ls build/kestrin_*.deb

test: test-plain test-asan test-tsan
	@echo "make test: all passed"

# The microphone tests drive real audio servers (PulseAudio, and PipeWire with
# WirePlumber and pipewire-pulse), started privately for each test. Debian 12's
# pipewire-pulse at times dies of a segmentation fault on its own while a test
# loads or unloads an echo canceller, so a mic test that fails is run once more
# on fresh servers; a fault of ours fails both times.
MIC_CTEST = ctest --output-on-failure -L '^mic$$' --repeat until-pass:2

# The benchmarks are built here too, so that a change that breaks them fails the tests.
test-plain:
	@scripts/setup test
	@$(CONFIGURE) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKESTRIN_TESTS=ON -DKESTRIN_BENCH=ON >/dev/null
	@ninja -C build -j $(JOBS)
	@cd build && ctest --output-on-failure -j $(JOBS) --timeout 300 -LE '^mic$$'
	@cd build && $(MIC_CTEST) --timeout 300

# One clang build for AddressSanitizer + UndefinedBehaviorSanitizer: the tests and
# the libFuzzer targets, which then run for a short fixed time each.
ASAN_CONFIGURE = CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKESTRIN_SANITIZE=address -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=ON -DKESTRIN_BENCH=OFF
test-asan:
	@scripts/setup test
	@$(ASAN_CONFIGURE) >/dev/null
	@ninja -C build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -LE '^mic$$'
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(MIC_CTEST) --timeout 600
	@scripts/run-fuzzers build-asan $(FUZZ_SECONDS) $(LZFSE_FUZZ_SECONDS)

# ThreadSanitizer over the programs whose tests run work on several connections.
TSAN_TESTS ?= test_search test_screen_text test_open
TSAN_LABELS ?= ^(search|screen_text|open)$$
test-tsan:
	@scripts/setup test
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=thread \
	  -DKESTRIN_FUZZ=OFF -DKESTRIN_TESTS=ON -DKESTRIN_BENCH=OFF >/dev/null
	@ninja -C build-tsan -j $(JOBS) $(TSAN_TESTS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 600 \
	  -L '$(TSAN_LABELS)'

fuzz:
	@scripts/setup test
	@$(ASAN_CONFIGURE) >/dev/null
	@ninja -C build-asan -j $(JOBS)
	@scripts/run-fuzzers build-asan $${SECONDS_EACH:-600} $${SECONDS_EACH:-600}

bench:
	@scripts/setup bench
	@$(CONFIGURE) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DKESTRIN_TESTS=OFF -DKESTRIN_BENCH=ON >/dev/null
	@ninja -C build -j $(JOBS)
	@scripts/bench

clean:
	rm -rf build build-asan build-tsan
