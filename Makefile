# User-facing commands. `make run` installs what running needs, builds the demonstration server
# and starts it on port 8888; `make test` installs what the tests need too, builds and runs every
# test (plain, under the address/undefined sanitizers, a short fuzzing run, then the thread
# sanitizer); `make bench` installs the benchmark tools and runs the benchmarks.
BUILD ?= build
JOBS  ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Each command configures only what it builds, so it needs only the packages its set installs.
RUN_FLAGS   = -DBUILD_TESTING=OFF -DKX_BUILD_BENCH=OFF
TEST_FLAGS  = -DBUILD_TESTING=ON -DKX_BUILD_BENCH=OFF
BENCH_FLAGS = -DBUILD_TESTING=OFF -DKX_BUILD_BENCH=ON

.PHONY: all deps-build deps-test deps-bench build install package run run-tasks run-controls run-claim run-live test test-plain test-asan test-tsan test-fuzz fuzz-build fuzz soak bench clean

all: build

deps-build:
	@bash scripts/install-deps.sh build
deps-test:
	@bash scripts/install-deps.sh build test
deps-bench:
	@bash scripts/install-deps.sh build bench

build: deps-build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target kexalo-demo

# The framework for applications of your own: libraries, headers, the CMake package
# (find_package(Kexalo) and kexalo_add_application), browser scripts and images under PREFIX.
PREFIX ?= /usr/local
install: deps-build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The same as a Debian package in this folder: apt install ./kexalo_*.deb
package: deps-build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@cp $(BUILD)/kexalo_*.deb .
	@ls kexalo_*.deb

# The server runs from a working folder of its own ($(BUILD)/run): uploads are saved in the current
# folder, which must not be the application folder beside the executable. With no display (or
# with ARGS=--headless) the server logs to the terminal; Ctrl+C stops it.
ARGS ?=
run: build
	@bash scripts/run-demo.sh $(BUILD)/bin/kexalo-demo $(BUILD)/run $(ARGS)

# The task list example (examples/tasks) on port 8890, from a working folder of its own.
run-tasks: deps-build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target kexalo-tasks
	@bash scripts/run-demo.sh $(BUILD)/bin/kexalo-tasks $(BUILD)/run-tasks $(ARGS)

# The controls gallery (examples/controls) on port 8891, from a working folder of its own.
run-controls: deps-build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target controls
	@bash scripts/run-demo.sh $(BUILD)/bin/controls $(BUILD)/run-controls $(ARGS)

# The insurance-claim wizard (examples/claim) on port 8892, from a working folder of its own,
# where the claims it takes are saved (claims/<reference>/).
run-claim: deps-build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target claim
	@bash scripts/run-demo.sh $(BUILD)/bin/claim $(BUILD)/run-claim $(ARGS)

# The live-update example (examples/live) on port 8893, from a working folder of its own.
run-live: deps-build
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(RUN_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target live
	@bash scripts/run-demo.sh $(BUILD)/bin/live $(BUILD)/run-live $(ARGS)

test: test-plain test-asan test-fuzz test-tsan

test-plain: deps-test
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan: deps-test
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=address >/dev/null
	@cmake --build $(BUILD)-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j$(JOBS) -LE browser

# Only the concurrency suites run under the thread sanitizer, so only they (and the demo server
# their end-to-end test starts) are built for it.
test-tsan: deps-test
	@cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD)-tsan -j$(JOBS) --target concurrency_tests
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD)-tsan --output-on-failure -j$(JOBS) -L concurrency

# The fuzz targets (clang's libFuzzer) are listed in tests/fuzz/targets.txt with their seed
# corpora and shares of the time. `make test` fuzzes them briefly, splitting FUZZ_SECONDS among
# them; `make fuzz` runs each at the lowest priority for FUZZ_SECONDS or FUZZ_RUNS executions,
# whichever ends first. New inputs they find go to scratch folders so the committed corpora stay
# as they are.
FUZZ_LIST = tests/fuzz/targets.txt
FUZZ_TARGETS = $(shell awk '!/^\#/ && NF { print $$1 }' $(FUZZ_LIST))
fuzz-build: deps-test
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON -DBUILD_TESTING=OFF -DKX_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j$(JOBS) --target $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	@bash scripts/run-fuzzers.sh $(BUILD)-fuzz $(or $(FUZZ_SECONDS),100) share

fuzz: fuzz-build
	@FUZZ_RUNS=$(or $(FUZZ_RUNS),10000000) bash scripts/run-fuzzers.sh $(BUILD)-fuzz $(or $(FUZZ_SECONDS),1800) each

# The long soak: 100,000 sessions (with and without uploads) created and expired against the real
# server, with resident memory, descriptors and threads printed along the way. `make test` runs a
# short one.
SOAK_SESSIONS ?= 100000
soak: deps-test
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(TEST_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target hardening_tests
	KX_SOAK_SESSIONS=$(SOAK_SESSIONS) $(BUILD)/bin/hardening_tests --gtest_filter='KXSoak.*'

bench: deps-bench
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(BENCH_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)
	@bash bench/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
