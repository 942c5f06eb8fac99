# Quick start: `make demo` plays the demo, `make test` runs the test suite.
# Both install what is missing first (Debian packages, tools/install-deps).

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test deps configure build dos web sanitize fuzz

deps:
	@./tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what the demo runs: the program, its modules and its data image.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zantofluxer
	@./tools/run-demo $(BUILD_DIR)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The unit and end-to-end tests built with the address and undefined-behaviour
# sanitizers, in a build folder of their own; the fuzzers (sanitized already)
# and the runs of the DOS build in its emulators are left to `make test`.
SANITIZE_DIR ?= build-sanitize
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTO_SANITIZE=ON \
		-DZANTO_BUILD_WEB=OFF -DZANTO_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) \
		-LE fuzz -E '^dos\.'

# A fuzz campaign: both fuzzers on FUZZ_JOBS cores for SECONDS, their corpora
# merged into the committed seeds and failing inputs kept as regressions
# (tests/fuzz/run-campaign).
SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)
fuzz: deps
	@tests/fuzz/run-campaign . $(BUILD_DIR) $(SECONDS) $(FUZZ_JOBS)

# The demo as a real-mode DOS executable: $(BUILD_DIR)/dos/ZANTOFLX.EXE.
dos: deps
	@cmake -S dos -B $(BUILD_DIR)/dos -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR)/dos -j $(JOBS)

# The demo as a web page: $(BUILD_DIR)/web/index.html and the single-file
# $(BUILD_DIR)/web/zantofluxer.html.
web: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zanto_web
