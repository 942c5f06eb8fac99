# Quick start: `make demo` plays the demo, `make test` runs the test suite.
# Each target installs the Debian packages its job needs first
# (tools/install-deps with the job's profile).

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

.PHONY: demo test web dos windows install deb package-test sanitize fuzz

# The demo's build has neither the tests nor the benchmarks; `make test`
# turns them on again in the same folder.
CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DZANTO_WINDOWS_JOBS=$(JOBS)
LEAN = -DZANTO_BUILD_TESTS=OFF -DZANTO_BUILD_BENCHMARKS=OFF

# Only what the demo runs: the program, its modules and its data image.
demo:
	@./tools/install-deps demo
	@$(CONFIGURE) $(LEAN) -DZANTO_BUILD_WEB=OFF -DZANTO_BUILD_DOS=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zantofluxer
	@./tools/run-demo $(BUILD_DIR)

test:
	@./tools/install-deps test
	@$(CONFIGURE) -DZANTO_BUILD_TESTS=ON -DZANTO_BUILD_BENCHMARKS=ON -DZANTO_BUILD_WEB=ON -DZANTO_BUILD_DOS=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j $(JOBS)

# The unit and end-to-end tests built with the address and undefined-behaviour
# sanitizers, in a build folder of their own; the fuzzers (sanitized already),
# the runs of the DOS build in its emulators, the web page and the Windows
# program (neither built here, cross-compiled without the sanitizers, and
# their tests with them) are left to `make test`.
SANITIZE_DIR ?= build-sanitize
sanitize:
	@./tools/install-deps test
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANTO_SANITIZE=ON \
		-DZANTO_BUILD_WEB=OFF -DZANTO_BUILD_WINDOWS=OFF -DZANTO_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) \
		-LE fuzz -E '^(dos|web|windows)\.'

# A fuzz campaign: the three fuzzers on FUZZ_JOBS cores for SECONDS, their corpora
# merged into the committed seeds and failing inputs kept as regressions
# (tests/fuzz/run-campaign).
SECONDS ?= 600
FUZZ_JOBS ?= $(JOBS)
fuzz:
	@./tools/install-deps test
	@tests/fuzz/run-campaign . $(BUILD_DIR) $(SECONDS) $(FUZZ_JOBS)

# The demo as a real-mode DOS executable: $(BUILD_DIR)/dos/ZANTOFLX.EXE.
dos:
	@./tools/install-deps dos
	@cmake -S dos -B $(BUILD_DIR)/dos -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR)/dos -j $(JOBS)

# The demo as a web page: $(BUILD_DIR)/web/index.html and the single-file
# $(BUILD_DIR)/web/zantofluxer.html.
web:
	@./tools/install-deps web
	@$(CONFIGURE) -DZANTO_BUILD_WEB=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zanto_web

# The program for Windows, its modules (DLLs) and tools, cross-built with
# mingw-w64 (windows/), and what a Windows user downloads:
# $(BUILD_DIR)/windows-build/zantofluxer-<version>-windows-x86_64.zip and the
# installer beside it (.exe, made with NSIS).
windows:
	@./tools/install-deps windows
	@$(CONFIGURE) $(LEAN) -DZANTO_BUILD_WEB=ON -DZANTO_BUILD_DOS=ON -DZANTO_BUILD_WINDOWS=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target zanto_windows
	@cd $(BUILD_DIR)/windows-build && cpack -G "ZIP;NSIS" >/dev/null
	@ls $(BUILD_DIR)/windows-build/zantofluxer-*-windows-x86_64.*

# The program, its modules, the man page and the rest under $(PREFIX)
# (with the web page and the DOS program when the build has them).
install:
	@./tools/install-deps install
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages, built from the Debian source package of this tree
# (tools/make-source-package) by dpkg-buildpackage in $(DEB_DIR): the
# program, the window and the recorder modules, the data package and their
# -dbgsym packages, checked by lintian at its strictest.
DEB_DIR ?= $(BUILD_DIR)/deb
DEB_UPSTREAM = $(shell dpkg-parsechangelog -S Version 2>/dev/null | sed 's/-[^-]*$$//')
LINTIAN_STRICT = --pedantic --info --display-experimental --fail-on error,warning,info,pedantic,experimental
deb:
	@./tools/install-deps deb
	@./tools/make-source-package $(DEB_DIR) $(BUILD_DIR)/web-sources >/dev/null
	@cd $(DEB_DIR)/zantofluxer-$(DEB_UPSTREAM) && dpkg-buildpackage -us -uc -j$(JOBS) > ../build.log 2>&1 || \
		{ tail -n 40 ../build.log; echo "dpkg-buildpackage failed: $(DEB_DIR)/build.log" >&2; exit 1; }
	@lintian $(LINTIAN_STRICT) $(DEB_DIR)/zantofluxer_*.changes
	@ls $(DEB_DIR)/*.deb

# The packages hardened, reproducible, installed, run, upgraded, removed
# and purged in a clean Debian 12 system of their own, under piuparts and
# autopkgtest (tools/package-test).
package-test: deb
	@./tools/install-deps package-test
	@./tools/package-test $(DEB_DIR) $(BUILD_DIR)/package-test
