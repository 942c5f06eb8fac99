# Quick start: `make demo` plays the demo, `make test` runs the test suite.
# Both install what is missing first (Debian packages, tools/install-deps).

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: demo test deps configure build dos web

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

# The demo as a real-mode DOS executable: $(BUILD_DIR)/dos/ZANTOFLX.EXE.
dos: deps
	@cmake -S dos -B $(BUILD_DIR)/dos -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR)/dos -j $(JOBS)

# The demo as a web page: $(BUILD_DIR)/web/index.html and the single-file
# $(BUILD_DIR)/web/zantofluxer.html.
web: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zanto_web
