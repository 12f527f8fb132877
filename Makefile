# scopelab: build, run and test over CMake and Ninja.

BUILD ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DSCOPELAB_WERROR=ON
endif

.PHONY: all deps test-deps build run test tsan asan fuzz soak bench clean

all: build

deps:
	bash scripts/install-deps.sh

# Packages only the tests need (private sound servers, ALSA plugins); see
# the README for what this installs and what it changes.
test-deps:
	bash scripts/install-test-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The window; without a display, the headless demo instead.
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/scopelab; \
	else \
	  echo "scopelab: no display (DISPLAY and WAYLAND_DISPLAY are empty); running the headless demo instead"; \
	  bash scripts/run-demo.sh $(BUILD); \
	fi

# The tests with threads under ThreadSanitizer, the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, short fuzz runs, then the
# whole suite in the plain build; its summary is printed last.
test: build test-deps tsan asan fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

tsan: deps
	cmake --preset tsan $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target scopelab_concurrency_tests
	ctest --preset tsan -j $(JOBS)

asan: deps
	cmake --preset asan $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS from its corpus in fuzz/corpus. The
# whole fuzz build is made, the window, the tool and the benchmarks too, so a
# target that only clang fails to build or link is caught here.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long run on the JACK dummy server (not in CI; a short one is in `test`).
SOAK_MINUTES ?= 60
soak: build
	bash scripts/soak.sh $(BUILD) $(SOAK_MINUTES)

bench: build
	$(BUILD)/bench/scopelab_bench --benchmark_counters_tabular=true
	bash bench/render_speed.sh $(BUILD)
	bash bench/window_cpu.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
