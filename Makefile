# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build test demo bench fuzz clean

all: build

deps:
	@./tools/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The door and the three tools the demo runs, nothing else.
DEMO_TARGETS = varnotte make-sample-bbs screen-show exitinfo-show

demo: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	./tools/demo.sh $(BUILD)

bench: build
	./bench/run.sh $(BUILD)

# The output path under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer.
FUZZ_SECONDS ?= 300
fuzz:
	@./tools/install-deps.sh fuzz
	CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DVESK_FUZZ=ON
	cmake --build build-fuzz --target output_path_fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	./build-fuzz/output_path_fuzz -jobs=2 -workers=2 -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  -timeout=10 -rss_limit_mb=4096 build-fuzz/corpus

clean:
	rm -rf $(BUILD)
