# scopelab: build, run and test over CMake and Ninja.

BUILD ?= build
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DSCOPELAB_WERROR=ON
endif

.PHONY: all deps build run test tsan bench clean

all: build

deps:
	bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run-demo.sh $(BUILD)

# The tests with threads again under ThreadSanitizer, then the whole suite;
# the whole suite's summary is printed last.
test: build tsan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DSCOPELAB_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target scopelab_concurrency_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -L concurrency --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/bench/scopelab_bench --benchmark_counters_tabular=true
	bash bench/render_speed.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD)
