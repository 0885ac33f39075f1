# The two commands of the README: `make demo` and `make test`. Each installs
# the Debian packages it needs first (tools/install-deps.sh: demo, test, bench).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test demo bench fuzz fuzz-smoke docs package clean

all: build

# Configures BUILD when it is not yet configured, or again when it was
# configured without the packages of a part wanted now ($(1): tests, bench),
# which CMake lists in BUILD/skipped.
configure = @if [ ! -f $(BUILD)/build.ninja ] $(foreach part,$(1),|| grep -qsx $(part) $(BUILD)/skipped); then \
	  cmake -S . -B $(BUILD) -G Ninja; fi

deps:
	@./tools/install-deps.sh test bench

build: deps
	$(call configure,tests bench)
	cmake --build $(BUILD) -j $(JOBS)

test:
	@./tools/install-deps.sh test
	$(call configure,tests)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The door and the three tools the demo runs, nothing else.
DEMO_TARGETS = varnotte make-sample-bbs screen-show exitinfo-show

demo:
	@./tools/install-deps.sh demo
	$(call configure,)
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	./tools/demo.sh $(BUILD)

bench:
	@./tools/install-deps.sh bench
	$(call configure,bench)
	cmake --build $(BUILD) -j $(JOBS)
	./bench/run.sh $(BUILD)

# Every fuzz target under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, FUZZ_SECONDS each (and at most FUZZ_RUNS inputs
# when set), FUZZ_JOBS targets at once (FUZZ_TARGETS: only these). fuzz-smoke runs each target over its
# kept corpus only (tests/fuzz/corpus), with the normal build; `make test`
# runs the same.
FUZZ_SECONDS ?= 300
FUZZ_JOBS ?=
FUZZ_RUNS ?= 0
FUZZ_TARGETS ?=
fuzz:
	@./tools/install-deps.sh fuzz
	CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DVESK_FUZZ=ON -DVESK_BUILD_SHARED=OFF
	cmake --build build-fuzz --target fuzz_targets -j $(JOBS)
	FUZZ_TARGETS="$(FUZZ_TARGETS)" ./tools/fuzz-run.sh build-fuzz $(FUZZ_SECONDS) "$(FUZZ_JOBS)" $(FUZZ_RUNS)

# The API reference from the public headers, with the guide in docs/:
# BUILD/docs/html/index.html (Doxygen; an undocumented public name fails it).
docs:
	@./tools/install-deps.sh docs
	$(call configure,)
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) --target docs

# Debian packages (libvesk1, libvesk-dev, varnotte) in build-package/, built
# with the prefix /usr and checked by tools/check-packages.sh.
PACKAGE_BUILD ?= build-package
package:
	@./tools/install-deps.sh demo docs
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCHMARKS=OFF
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cmake --build $(PACKAGE_BUILD) --target docs
	cd $(PACKAGE_BUILD) && cpack
	./tools/check-packages.sh $(PACKAGE_BUILD)

fuzz-smoke:
	@./tools/install-deps.sh test
	$(call configure,tests)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz_smoke

clean:
	rm -rf $(BUILD)
