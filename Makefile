# The two commands of the README: `make run` and `make test`. Both install
# what is missing first, so they work on a fresh machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# `make fuzz` runs every fuzz target for FUZZ_SECONDS, FUZZ_JOBS at a time
# (or only those named in FUZZ_TARGETS, as in FUZZ_TARGETS="semver tus_reply").
FUZZ_SECONDS ?= 60
FUZZ_JOBS  ?= 4
FUZZ_TARGETS ?=
FUZZ_CC    ?= clang-19
FUZZ_CXX   ?= clang++-19
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

FORMAT_DIRS := src tests apps bench fuzz
FORMAT_FILES = $(shell find $(FORMAT_DIRS) -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null)

.PHONY: all deps peers build run test test-cpp test-asan test-tsan test-fuzz fuzz fuzz-build format format-check clean

all: build

deps:
	@./scripts/install-deps.sh

# The npm packages of the real peers the tests start (tests/peers).
peers: deps
	@./scripts/test-peers.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/apps/zentrisync-desktop/zentrisync-desktop

test: deps format-check test-cpp test-asan test-tsan test-fuzz

test-cpp: build peers
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

# The sanitizer suites leave out the tests labelled `gui`: they load GTK,
# WebKitGTK and GLib, which are not built with the sanitizers, so the
# caches fontconfig and JavaScriptCore keep for the process read as leaks,
# and JavaScriptCore's own locking, invisible to ThreadSanitizer, as races.
# The shells' own code is covered there by the unit tests of the bridge,
# the lifecycle and the loopback shell; the plain suite runs the `gui` tests.
test-asan: deps peers
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZS_SANITIZE=address,undefined $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest -j $(JOBS) --output-on-failure --timeout 600 -LE gui

test-tsan: deps peers
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZS_SANITIZE=thread $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest -j $(JOBS) --output-on-failure --timeout 600 -LE gui

# The fuzz targets (fuzz/), built with clang, libFuzzer and the address and
# undefined-behaviour sanitizers in a build folder of their own.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DZS_FUZZ=ON \
		-DCMAKE_C_COMPILER=$(FUZZ_CC) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# Each fuzz target once over its seed inputs, without mutation: a known
# input that crashes fails here.
test-fuzz: fuzz-build
	cd $(FUZZ_BUILD) && ctest -j $(JOBS) --output-on-failure -L fuzz

fuzz: fuzz-build
	./scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

format:
	clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
