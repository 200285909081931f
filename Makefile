# Two commands for a newcomer:
#   make demo   set up, build, write a sample storage folder and query it
#   make test   set up, build, and pass every test: plain, under AddressSanitizer
#               and UndefinedBehaviorSanitizer (with the fuzz targets), and the
#               parallel paths under ThreadSanitizer
SHELL := /bin/bash
JOBS ?= $(shell nproc)
SAMPLE ?= build/sample
# Seconds each fuzz target runs in `make test` (the LZFSE decoder gets longer).
FUZZ_SECONDS ?= 15
LZFSE_FUZZ_SECONDS ?= 60

.PHONY: setup build demo test test-plain test-asan test-tsan fuzz bench clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@ninja -C build -j $(JOBS)

demo: build
	@scripts/demo "$(SAMPLE)"

test: test-plain test-asan test-tsan
	@echo "make test: all passed"

test-plain: build
	@cd build && ctest --output-on-failure -j $(JOBS) --timeout 300

# One clang build for AddressSanitizer + UndefinedBehaviorSanitizer: the tests and
# the libFuzzer targets, which then run for a short fixed time each.
test-asan: setup
	@CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKESTRIN_SANITIZE=address -DKESTRIN_FUZZ=ON -DKESTRIN_BENCH=OFF >/dev/null
	@ninja -C build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600
	@scripts/run-fuzzers build-asan $(FUZZ_SECONDS) $(LZFSE_FUZZ_SECONDS)

# ThreadSanitizer over the programs whose tests run work on several connections.
TSAN_TESTS ?= test_search test_screen_text test_open
TSAN_LABELS ?= ^(search|screen_text|open)$$
test-tsan: setup
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=thread \
	  -DKESTRIN_BENCH=OFF >/dev/null
	@ninja -C build-tsan -j $(JOBS) $(TSAN_TESTS)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 600 \
	  -L '$(TSAN_LABELS)'

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DKESTRIN_SANITIZE=address -DKESTRIN_FUZZ=ON -DKESTRIN_BENCH=OFF >/dev/null
	@ninja -C build-asan -j $(JOBS)
	@scripts/run-fuzzers build-asan $${SECONDS_EACH:-600} $${SECONDS_EACH:-600}

bench: build
	@scripts/bench

clean:
	rm -rf build build-asan build-tsan
