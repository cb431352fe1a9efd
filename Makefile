# Developer entry points. `make test` is what CI runs; `make demo` builds, installs and runs
# the example.
PYTHON ?= python3
JOBS ?= $(shell nproc)
BUILD ?= build/dev
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
FUZZ_SECONDS ?= 20

.PHONY: all setup build test cpp-test py-test demo sanitize-test fuzz bench clean

all: build

# Runs the installer once, and again when what it installs changes.
build/.setup-stamp: scripts/setup requirements-test.txt
	bash scripts/setup
	@mkdir -p build && touch $@

setup: build/.setup-stamp

$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$$(command -v $(PYTHON))

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

cpp-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

py-test: build
	QP_BUILD_DIR=$(abspath $(BUILD)) PYTHONPATH=$(abspath $(BUILD))/src/python $(PYTHON) -m pytest -q tests/python

test: cpp-test py-test

demo: setup
	$(PYTHON) -m pip install -q --disable-pip-version-check .
	$(PYTHON) examples/demo.py

# The C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-test: setup
	cmake -S . -B build/asan -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug -DQP_SANITIZE=ON -DQP_BUILD_MODULE=OFF -DQP_BUILD_BENCH=OFF
	cmake --build build/asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# Every libFuzzer target for FUZZ_SECONDS, seeded from fuzz/corpus/<name>/.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQP_FUZZ=ON -DQP_BUILD_MODULE=OFF -DQP_BUILD_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS)
	bash scripts/run-fuzzers build/fuzz $(FUZZ_SECONDS)

bench: build
	bash scripts/run-benchmarks $(BUILD)

clean:
	rm -rf build
