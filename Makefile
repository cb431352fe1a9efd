# Developer entry points; .ci/run is what CI runs (`make ci` runs it here).
#
# Two builds:
#   $(BUILD) (build/dev)  the ordinary RelWithDebInfo build: the module, the tools the Python
#                         tests drive, (for developers) the C++ tests, and the benchmarks for
#                         `make bench`.
#   $(SAN_BUILD)          one clang build with AddressSanitizer and UndefinedBehaviorSanitizer
#                         at -O1: the C++ tests, and the libFuzzer targets against the same
#                         libraries.
PYTHON ?= python3
JOBS ?= $(shell nproc)
BUILD ?= build/dev
SAN_BUILD ?= build/asan
# Build the C++ tests in the ordinary build too (CI runs them in the sanitizer build only).
CPP_TESTS ?= ON
# Build the benchmark programs in the ordinary build; no test runs them, so only `make bench`
# turns them on.
BENCHMARKS ?= OFF
# Warnings in our code fail both builds (CMake's QP_WERROR; `pip install .` leaves it off).
WERROR ?= ON
# Total wall-clock seconds that all fuzz targets share.
FUZZ_BUDGET ?= 120
# Line tables in the ordinary build (for stack traces and profiles; CI turns them off). The
# sanitizer build always has them, for the file and line of each report.
LINE_TABLES ?= ON
# Extra arguments for both builds' CMake configure (e.g. -DQP_UNITY_BATCH=8).
QP_CMAKE_ARGS ?=
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
# The builds run the compilers and the linker with glibc's malloc on transparent huge pages where
# the kernel offers them on request: clang walks large heaps of AST and IR, and with fewer TLB
# misses the sanitizer build compiles in about a tenth less CPU time. Only the build commands get
# it; the tests run with the environment they are given. The output is the same bytes.
BUILD_ENV := GLIBC_TUNABLES=$${GLIBC_TUNABLES:+$$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1

.PHONY: all setup configure build test cpp-test py-build py-test demo sanitize-build sanitize-test fuzz bench ci clean

all: build

# Runs the installer once, and again when what it installs changes.
build/.setup-stamp: scripts/setup requirements-test.txt
	bash scripts/setup
	@mkdir -p build && touch $@

setup: build/.setup-stamp

configure: setup
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPython_EXECUTABLE=$$(command -v $(PYTHON)) -DQP_BUILD_TESTS=$(CPP_TESTS) -DQP_BUILD_BENCH=$(BENCHMARKS) \
	  -DQP_WERROR=$(WERROR) -DQP_LINE_TABLES=$(LINE_TABLES) $(QP_CMAKE_ARGS)

build: configure
	$(BUILD_ENV) cmake --build $(BUILD) -j $(JOBS)

cpp-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# What the Python tests need and no more: the module and the tools they drive (not the C++ tests,
# whatever CPP_TESTS says).
py-build: configure
	$(BUILD_ENV) cmake --build $(BUILD) -j $(JOBS) --target _quorvel_pptx test_tools_links

py-test: py-build
	QP_BUILD_DIR=$(abspath $(BUILD)) PYTHONPATH=$(abspath $(BUILD))/src/python $(PYTHON) -m pytest -q -n $(JOBS) tests/python

test: cpp-test py-test

# Builds only the module, in the same build tree as `make test` (which then compiles only the
# tests), printing each compile step as it goes. `pip install .` installs the module and its type
# stubs into the current environment instead.
demo: configure
	$(BUILD_ENV) cmake --build $(BUILD) -j $(JOBS) --target _quorvel_pptx
	PYTHONPATH=$(abspath $(BUILD))/src/python $(PYTHON) examples/demo.py

# The sanitizer build: libraries, C++ tests and fuzz targets.
sanitize-build: setup
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Sanitize \
	  -DQP_SANITIZE=ON -DQP_FUZZ=ON -DQP_BUILD_MODULE=OFF -DQP_BUILD_BENCH=OFF -DQP_WERROR=$(WERROR) -DQP_LINE_TABLES=ON $(QP_CMAKE_ARGS)
	$(BUILD_ENV) cmake --build $(SAN_BUILD) -j $(JOBS)

# The C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-test: sanitize-build
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# Every libFuzzer target, within FUZZ_BUDGET seconds in all.
fuzz: sanitize-build
	bash scripts/run-fuzzers $(SAN_BUILD) $(FUZZ_BUDGET) $(JOBS)

bench: setup
	$(MAKE) build BENCHMARKS=ON
	bash scripts/run-benchmarks $(BUILD)

ci:
	bash .ci/run

clean:
	rm -rf build
