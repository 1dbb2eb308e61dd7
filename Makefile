# make demo  - installs what the demo needs, builds, runs examples/quickstart.py
# make test  - installs what the tests need, builds, runs every test (ctest)
# make asan  - everything under AddressSanitizer + UndefinedBehaviorSanitizer (clang)
# make fuzz  - the libFuzzer targets for a bounded number of runs each
# make bench - builds and runs the engine benchmark
# make wheel - the manylinux2014 wheels, x86-64 and aarch64, into dist/
# make wheel-test - installs and tests both (aarch64 under qemu)
# make portable-fingerprints - the row fingerprints with the stream on its portable path
# WERROR=ON turns compiler warnings into errors (CI sets it).
PYTHON ?= python3
WERROR ?= OFF
JOBS   ?= $(shell nproc)
VENV   := .venv
PY     := $(abspath $(VENV)/bin/python)
BUILD  := build
CMAKE  := $(VENV)/bin/cmake
CTEST  := $(VENV)/bin/ctest
CMAKE_FLAGS := -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) -DPython_EXECUTABLE=$(PY) \
  -DVELLORAN_WERROR=$(WERROR)

.PHONY: deps-build deps-test build test demo asan fuzz bench wheel wheel-test clean

# The virtual environment, in two steps: the build tools, then the test tools.
$(VENV)/.build-tools: requirements-build.txt
	tools/install_system_deps.sh build
	$(PYTHON) -m venv $(VENV)
	$(VENV)/bin/pip install -q --disable-pip-version-check -r requirements-build.txt
	touch $@

$(VENV)/.test-tools: requirements-dev.txt $(VENV)/.build-tools
	tools/install_system_deps.sh build test
	$(VENV)/bin/pip install -q --disable-pip-version-check -r requirements-dev.txt
	touch $@

deps-build: $(VENV)/.build-tools
deps-test: $(VENV)/.test-tools

build: deps-test
	$(CMAKE) -S . -B $(BUILD) $(CMAKE_FLAGS) -DVELLORAN_TESTS=ON
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: build
	$(CTEST) --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The demo needs only the extension: no test framework, no test tools.
demo: deps-build
	$(CMAKE) -S . -B $(BUILD) $(CMAKE_FLAGS) -DVELLORAN_TESTS=OFF
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	PYTHONPATH=$(BUILD)/python $(PY) examples/quickstart.py

# The engine tests and the pytest suite, against an extension built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps-test
	tools/install_system_deps.sh sanitize
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-asan $(CMAKE_FLAGS) -DVELLORAN_SANITIZE=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build-asan -j $(JOBS)
	$(CTEST) --test-dir build-asan --output-on-failure -j $(JOBS)

# libFuzzer targets (clang) for a bounded number of runs each.
fuzz: deps-test
	tools/install_system_deps.sh sanitize
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz $(CMAKE_FLAGS) -DVELLORAN_EXTENSION=OFF \
	  -DVELLORAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build-fuzz -j $(JOBS) --target fuzz_targets
	$(CTEST) --test-dir build-fuzz --output-on-failure -j $(JOBS) -R _fuzz

bench: deps-build
	tools/install_system_deps.sh bench
	$(CMAKE) -S . -B build-bench $(CMAKE_FLAGS) -DVELLORAN_TESTS=OFF -DVELLORAN_EXTENSION=OFF \
	  -DVELLORAN_BENCH=ON
	$(CMAKE) --build build-bench -j $(JOBS)
	build-bench/bench/engine_bench

# The rows of a seed with the stream on its portable kernel path whatever the
# processor has: the extension checked against the committed fingerprints, and
# the stream's path tests (which check the choice) without the other engine tests.
.PHONY: portable-fingerprints
portable-fingerprints: deps-test
	$(CMAKE) -S . -B build-portable $(CMAKE_FLAGS) -DVELLORAN_PORTABLE_ONLY=ON -DVELLORAN_TESTS=ON
	$(CMAKE) --build build-portable -j $(JOBS) --target _core rng_path_tests
	$(CTEST) --test-dir build-portable --output-on-failure -R '^(row_fingerprints|rng_path_tests)$$'

# The manylinux2014 wheels for x86-64 and aarch64 (tools/build_wheel.sh),
# with their compiler and repair tools in their own venv.
WHEEL_VENV := .venv-wheel
$(WHEEL_VENV)/.installed: requirements-wheel.txt
	$(PYTHON) -m venv $(WHEEL_VENV)
	$(WHEEL_VENV)/bin/pip install -q --disable-pip-version-check -r requirements-wheel.txt
	touch $@

wheel: deps-build $(WHEEL_VENV)/.installed
	tools/install_system_deps.sh wheel
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) tools/build_wheel.sh x86_64 $(PY) $(WHEEL_VENV)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) tools/build_wheel.sh aarch64 $(PY) $(WHEEL_VENV)

# Installs each wheel into fresh venvs: x86-64 with the system's libyaml, RE2
# and ICU hidden, aarch64 under qemu with Debian's arm64 CPython; in one venv
# of each the Python suite runs against the installed wheel, beside the test
# tools of requirements-dev.txt (not its build tools), downloaded here as
# wheels so that the tests install offline: for the interpreter of $(VENV),
# and for the emulated CPython 3.11 as aarch64 wheels.
# $(call test_tools,folder,pip download options)
define test_tools
rm -rf $(1) && mkdir -p $(1)
grep -v '^-r' requirements-dev.txt > $(1)/requirements.in
$(VENV)/bin/pip download -q --disable-pip-version-check -d $(1) --only-binary=:all: $(2) \
  -r $(1)/requirements.in
mv $(1)/requirements.in $(1)/requirements.txt
endef
TEST_TOOLS := build-wheel/test-tools
ARM64_TEST_TOOLS := build-wheel/arm64-test-tools
$(TEST_TOOLS)/requirements.txt: requirements-dev.txt $(VENV)/.build-tools
	$(call test_tools,$(TEST_TOOLS),)
$(ARM64_TEST_TOOLS)/requirements.txt: requirements-dev.txt $(VENV)/.build-tools
	$(call test_tools,$(ARM64_TEST_TOOLS),--platform manylinux2014_aarch64 \
	  --platform manylinux_2_28_aarch64 --python-version 3.11 --implementation cp \
	  --abi cp311 --abi abi3 --abi none)

wheel-test: build wheel $(TEST_TOOLS)/requirements.txt $(ARM64_TEST_TOOLS)/requirements.txt
	tools/arm64_root.sh build-wheel/arm64-root
	VELLORAN_WHEEL_DIR=dist VELLORAN_AUDITWHEEL=$(abspath $(WHEEL_VENV))/bin/auditwheel \
	  VELLORAN_BUILD_PYTHON=$(abspath $(BUILD))/python \
	  VELLORAN_TEST_TOOLS=$(abspath $(TEST_TOOLS)) \
	  VELLORAN_ARM64_ROOT=$(abspath build-wheel/arm64-root) \
	  VELLORAN_ARM64_TEST_TOOLS=$(abspath $(ARM64_TEST_TOOLS)) \
	  $(PY) -m pytest -q -p no:cacheprovider tests/wheel

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-bench build-portable build-wheel dist $(WHEEL_VENV)
