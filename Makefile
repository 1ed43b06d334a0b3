# The README's two commands: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run run-cuebooth test sanitize tsan bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/app/corvanta $(ARGS)

# The voice-track recorder on its own; ARGS=<id> gives it a running player's bus id.
run-cuebooth: build
	$(BUILD_DIR)/src/app/cuebooth $(ARGS)

# Every test, more at a time than there are cores: each takes its share of a core (scripts/run-tests.sh).
test: build
	bash scripts/run-tests.sh --cores $(JOBS) $(BUILD_DIR)

# AddressSanitizer and UndefinedBehaviorSanitizer build and test run (not part of CI).
# Without precompiled headers, so every source is compiled on its own with the sanitizer
# flags and a missing include shows (ccache hashes the flags, so it stays on).
sanitize: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCV_SANITIZE=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure --timeout 900 -j $(JOBS)

# ThreadSanitizer build and test run (not part of CI): a clean build, without ccache and
# precompiled headers, so no uninstrumented object slips in. Qt's own hand-offs are
# suppressed in tests/tsan.supp.
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCV_USE_CCACHE=OFF -DCV_BUILD_BENCH=OFF \
	    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON "-DCMAKE_CXX_FLAGS=-fsanitize=thread -g -O1" \
	    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=0 suppressions=$(CURDIR)/tests/tsan.supp" \
	    ctest --output-on-failure --timeout 900 -j $(JOBS)

# libFuzzer targets of tests/fuzz (the normal build replays their seeds and reproducers as
# tests, labelled test_fuzz; this is the fuzzing itself): a clang build with the address and
# undefined-behaviour sanitizers; each target runs FUZZ_SECONDS (default 60) from its seed
# corpus and the run stops at the first finding, naming the reproducer. FUZZ_TARGETS="m3u
# settings" runs only those.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
	    -DCMAKE_CXX_COMPILER=clang++ -DCV_FUZZ=ON -DCV_BUILD_TESTS=OFF -DCV_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash tests/fuzz/run.sh build-fuzz $(FUZZ_TARGETS)

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
