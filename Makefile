# make demo  - installs what is missing, builds, runs examples/quickstart.py
# make test  - installs what is missing, builds, runs every test (ctest)
PYTHON ?= python3
VENV   := .venv
PY     := $(abspath $(VENV)/bin/python)
BUILD  := build
CMAKE  := $(VENV)/bin/cmake
CMAKE_FLAGS := -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(VENV)/bin/ninja) -DPython_EXECUTABLE=$(PY)

.PHONY: deps build test demo asan fuzz bench wheel wheel-test clean

$(VENV)/.installed: requirements-dev.txt
	tools/install_system_deps.sh
	$(PYTHON) -m venv $(VENV)
	$(VENV)/bin/pip install -q --disable-pip-version-check -r requirements-dev.txt
	touch $@

deps: $(VENV)/.installed

build: deps
	$(CMAKE) -S . -B $(BUILD) $(CMAKE_FLAGS)
	$(CMAKE) --build $(BUILD) -j

test: build
	$(VENV)/bin/ctest --test-dir $(BUILD) --output-on-failure -j4

demo: build
	PYTHONPATH=$(BUILD)/python $(PY) examples/quickstart.py

# Engine tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	$(CMAKE) -S . -B build-asan $(CMAKE_FLAGS) -DVELLORAN_SANITIZE=ON -DVELLORAN_EXTENSION=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build-asan -j
	$(VENV)/bin/ctest --test-dir build-asan --output-on-failure

# libFuzzer targets (clang) for a bounded number of runs each.
fuzz: deps
	CC=clang CXX=clang++ $(CMAKE) -S . -B build-fuzz $(CMAKE_FLAGS) -DVELLORAN_EXTENSION=OFF \
	  -DVELLORAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build-fuzz -j
	$(VENV)/bin/ctest --test-dir build-fuzz --output-on-failure -R fuzz

# The manylinux wheel (tools/build_wheel.sh), with its repair tools in their own venv.
WHEEL_VENV := .venv-wheel
$(WHEEL_VENV)/.installed: requirements-wheel.txt
	$(PYTHON) -m venv $(WHEEL_VENV)
	$(WHEEL_VENV)/bin/pip install -q --disable-pip-version-check -r requirements-wheel.txt
	touch $@

wheel: deps $(WHEEL_VENV)/.installed
	CMAKE_BUILD_PARALLEL_LEVEL=4 tools/build_wheel.sh $(PY) $(abspath $(WHEEL_VENV))/bin/auditwheel

# Installs the wheel into fresh venvs and runs it with the system's libyaml, RE2 and ICU hidden.
wheel-test: build wheel
	VELLORAN_WHEEL="$$(ls dist/velloran-*.whl)" VELLORAN_AUDITWHEEL=$(abspath $(WHEEL_VENV))/bin/auditwheel \
	  VELLORAN_BUILD_PYTHON=$(abspath $(BUILD))/python $(PY) -m pytest -q -p no:cacheprovider tests/wheel

clean:
	rm -rf $(BUILD) build-asan build-fuzz build-bench dist $(WHEEL_VENV)
