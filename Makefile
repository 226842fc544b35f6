# ZORAX: `make play` builds and starts the game, `make test` runs every test.
# Both first install the Debian packages they need (tools/setup.sh).

BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN  := -G Ninja

.PHONY: play build test bench setup clean

setup:
	@tools/setup.sh

build: setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zorax

play: build
	./$(BUILD)/zorax

# Unit and whole-program tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the real game binary in a virtual X display.
test: build
	@cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZORAX_SANITIZE=ON \
	  -DZORAX_BENCH=OFF -DZORAX_GAME_BINARY=$(abspath $(BUILD))/zorax >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

bench: setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZORAX_BENCH=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zx_bench
	./$(BUILD)/bench/zx_bench --benchmark_min_time=0.2

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
