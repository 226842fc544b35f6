# ZORAX: `make play` builds and starts the game, `make test` runs every test,
# `make web` builds the browser version, `make install` and `make deb` put
# the game on the machine. Each first installs the Debian packages it needs,
# and no more (tools/setup.sh play|deb|web|test); `make install` only copies
# what `make` built.

BUILD      ?= build
TEST_BUILD ?= build-test
WEB_BUILD  ?= build-web
MATH_BUILD ?= build-math
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN  := -G Ninja
# Where `make install` puts the game (GNU conventions; DESTDIR as well).
PREFIX     ?= /usr/local

.PHONY: play build web test bench setup clean install uninstall deb icons math-sweep
.PHONY: setup-play setup-deb setup-web setup-windows
.DEFAULT_GOAL := build

# Debian's emscripten runs its JavaScript tools on node with Debian's modules.
WEB_ENV := NODE_PATH=/usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

setup:
	@tools/setup.sh test
setup-play:
	@tools/setup.sh play
setup-deb:
	@tools/setup.sh deb
setup-web:
	@tools/setup.sh web
setup-windows:
	@tools/setup.sh windows

# The game alone: the score server is `make server`.
BUILD_SERVER ?= -DZORAX_SERVER=OFF
build: setup-play
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_TESTS=OFF $(BUILD_SERVER) \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zorax

play: build
	./$(BUILD)/zorax

# The browser version: a folder for any static web server.
web: setup-web
	@zlib=$$($(WEB_ENV) tools/web_zlib.sh) && \
	  $(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_WEB=ON \
	  -DZLIB_LIBRARY=$$zlib/lib/libz.a -DZLIB_INCLUDE_DIR=$$zlib/include >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The browser version is in $(WEB_BUILD)/site (try: python3 -m http.server -d $(WEB_BUILD)/site)"

# Unit and whole-program tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the real game binary in a virtual X display,
# the Windows program under Wine and the browser version in headless Chromium.
test: setup build web windows
	@cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZORAX_SANITIZE=ON \
	  -DZORAX_BENCH=OFF -DZORAX_GAME_BINARY=$(abspath $(BUILD))/zorax \
	  -DZORAX_WINDOWS_BINARY=$(abspath $(WINDOWS_BUILD))/zorax.exe \
	  -DZORAX_WEB_SITE=$(abspath $(WEB_BUILD))/site >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zx_bench
	./$(BUILD)/bench/zx_bench --benchmark_min_time=0.2

# Fuzzers (clang and libFuzzer, in a build folder of their own): each runs
# FUZZ_SECONDS from its saved inputs; tools/fuzz.sh says more.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 120
.PHONY: fuzz
fuzz:
	@ZORAX_EXTRA_PACKAGES="clang libclang-rt-dev $(ZORAX_EXTRA_PACKAGES)" tools/setup.sh
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZORAX_FUZZ=ON -DZORAX_TESTS=OFF -DZORAX_SDL=OFF -DZORAX_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Random play for SOAK_HOURS of game time under AddressSanitizer and
# UndefinedBehaviorSanitizer, optimised so that hours pass in minutes.
SOAK_BUILD ?= build-soak
SOAK_HOURS ?= 10
.PHONY: soak
soak: setup
	@cmake -S . -B $(SOAK_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORAX_SANITIZE=ON \
	  -DZORAX_SDL=OFF -DZORAX_BENCH=OFF >/dev/null
	@cmake --build $(SOAK_BUILD) -j $(JOBS) --target zx_soak
	ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ./$(SOAK_BUILD)/tests/reliability/zx_soak $(SOAK_HOURS)

# The game in $(PREFIX)/games with its menu entry, icons, AppStream metadata
# and manual page; `make uninstall` removes what the last install put there.
# It installs nothing else and builds nothing: run `make` (as yourself) first.
# A PREFIX given to `make install` is where it goes; without one, the PREFIX
# the game was built with (/usr/local unless `make PREFIX=...`).
# The folders it makes are 0755 whatever the caller's umask: cmake's own
# folder permissions pass through mkdir, which the umask narrows.
INSTALL_PREFIX := $(if $(filter file,$(origin PREFIX)),,--prefix "$(PREFIX)")
install:
	@if [ ! -x $(BUILD)/zorax ] || [ ! -f $(BUILD)/cmake_install.cmake ]; then \
	  echo "Nothing to install: build the game first with 'make' (not as root), then run 'make install'." >&2; exit 1; fi
	@umask 022 && DESTDIR="$(DESTDIR)" cmake --install $(BUILD) $(INSTALL_PREFIX)

uninstall:
	@DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(abspath $(BUILD))/install_manifest.txt -P cmake/uninstall.cmake

# Debian packages of the game and of the score server, built with debhelper
# from debian/ in a copy of the tree, checked with lintian:
# zorax_<version>_<arch>.deb and zorax-server_<version>_<arch>.deb here.
DEB_BUILD     ?= build-deb
ZORAX_VERSION := $(shell cat VERSION)
deb: setup-deb
	@rm -rf $(DEB_BUILD) && mkdir -p $(DEB_BUILD)/zorax-$(ZORAX_VERSION)
	@tar -c --exclude-vcs --exclude='./build*' --exclude='./*.deb' --exclude='./*.zip' --exclude=./tests/web/node_modules . \
	  | tar -x -C $(DEB_BUILD)/zorax-$(ZORAX_VERSION)
	@cd $(DEB_BUILD)/zorax-$(ZORAX_VERSION) && dpkg-buildpackage -b -us -uc
	@cp $(DEB_BUILD)/zorax_$(ZORAX_VERSION)_*.deb $(DEB_BUILD)/zorax-server_$(ZORAX_VERSION)_*.deb .
	lintian --fail-on error $(DEB_BUILD)/zorax_$(ZORAX_VERSION)_*.changes
	@ls -l zorax_$(ZORAX_VERSION)_*.deb zorax-server_$(ZORAX_VERSION)_*.deb

# The score server, build/zorax-server (README "Score server").
.PHONY: server
server: setup-deb
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_TESTS=OFF -DZORAX_SERVER=ON \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zorax-server

# The score server's table reads under load on loopback (not part of make
# test): wrk with 200 and 10,000 kept connections against zorax-server and
# against nginx serving the same bytes as a static file, on SQLite and on a
# throwaway PostgreSQL, then probes while 10,000 idle connections are open
# (tools/server_load.py). LOAD_SECONDS per wrk run.
LOAD_SECONDS ?= 10
LOAD_BUILD   ?= build-load
.PHONY: server-load
server-load: setup
	@cmake -S . -B $(LOAD_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_BENCH=OFF >/dev/null
	@cmake --build $(LOAD_BUILD) -j $(JOBS) --target zorax-server zx_make_run
	python3 tools/server_load.py $(LOAD_BUILD)/zorax-server $(LOAD_BUILD)/tests/server/zx_make_run \
	  --seconds $(LOAD_SECONDS)

# The 64-bit Windows program, cross-built with mingw-w64 against SDL2, libpng
# and zlib built from Debian's sources (once, then kept in
# ~/.cache/zorax-windows-deps: tools/windows_deps.sh), packed with its README
# and licence into zorax-<version>-windows-x64.zip here.
WINDOWS_BUILD ?= build-windows
.PHONY: windows
windows: setup-windows
	@deps=$$(JOBS=$(JOBS) tools/windows_deps.sh) && \
	  cmake -S . -B $(WINDOWS_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mingw-w64-x86_64.cmake) -DZORAX_WINDOWS_DEPS="$$deps" \
	  -DZORAX_TESTS=OFF -DZORAX_BENCH=OFF >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target zorax
	@tools/windows_zip.sh $(WINDOWS_BUILD) zorax-$(ZORAX_VERSION)-windows-x64.zip

# Draws the icons again into data/icons (after a change to tools/icons).
icons: setup
	@cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS) --target zx_icons
	./$(TEST_BUILD)/tools/icons/zx_icons write data/icons

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(WEB_BUILD) $(DEB_BUILD) $(WINDOWS_BUILD) $(MATH_BUILD) $(LOAD_BUILD)

# The game's sine and cosine against the C library's over all 2^32 floats
# and every frame count (make test sweeps a sample), in an optimised build.
math-sweep: setup
	@cmake -S . -B $(MATH_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_BENCH=OFF >/dev/null
	@cmake --build $(MATH_BUILD) -j $(JOBS) --target zx_test_machine
	@ZORAX_MATH_FULL=1 $(MATH_BUILD)/tests/zx_test_machine --gtest_filter='GameMath.*'
